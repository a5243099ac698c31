/* The host side of the calling-convention test, written in C as hosts are.
 *
 * It knows nothing of our declarations: it reads each function pointer out of
 * a table at the byte offset the layout gives and calls it through a plain C
 * function pointer type. In the other direction it lays out tables of its own
 * C functions, as byte images, for the C++ side to call through its noexcept
 * slots. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* These types carry the whole contract of a call. The slot is copied in as raw bytes, so the
   compiler has nothing to compare it with: an argument order or width that differs from the real
   function still compiles, and shows only as wrong values on the C++ side. */
typedef bool (*entry_init_fn)(const char *plugin_path);
typedef void (*entry_deinit_fn)(void);
typedef const void *(*entry_get_factory_fn)(const char *factory_id);
typedef uint32_t (*factory_count_fn)(const void *factory);
typedef const void *(*factory_descriptor_fn)(const void *factory, uint32_t index);
typedef const void *(*factory_create_fn)(const void *factory, const void *host,
                                         const char *plugin_id);
typedef bool (*plugin_activate_fn)(const void *plugin, double sample_rate, uint32_t min_frames,
                                   uint32_t max_frames);
typedef int32_t (*plugin_process_fn)(const void *plugin, const void *process);
typedef const void *(*plugin_get_extension_fn)(const void *plugin, const char *id);
typedef bool (*params_value_to_text_fn)(const void *plugin, uint32_t param_id, double value,
                                        char *out_buffer, uint32_t out_buffer_capacity);
typedef bool (*ports_set_active_fn)(const void *plugin, bool is_input, uint32_t port_index,
                                    bool is_active, uint32_t sample_size);

/* Goes through unsigned char because standard C has no arithmetic on void pointers; offset
   therefore counts bytes, not table slots. */
static const unsigned char *at(const void *table, size_t offset) {
  return (const unsigned char *)table + offset;
}

/* Copies 3 * 4 = 12 bytes from the start of the entry, so out needs room for three values. */
void cEntryVersion(const void *entry, uint32_t out[3]) {
  memcpy(out, at(entry, 0), 3 * sizeof out[0]);
}

bool cEntryInit(const void *entry, const char *plugin_path) {
  entry_init_fn fn;
  /* The version ends at byte 12, but the next member is a pointer and is 8-aligned, so the first
     slot sits at 16. Copying with memcpy reads it without claiming that the table has some C
     struct type. */
  memcpy(&fn, at(entry, 16), sizeof fn);
  return fn(plugin_path);
}

void cEntryDeinit(const void *entry) {
  entry_deinit_fn fn;
  memcpy(&fn, at(entry, 24), sizeof fn);
  fn();
}

const void *cEntryGetFactory(const void *entry, const char *factory_id) {
  entry_get_factory_fn fn;
  memcpy(&fn, at(entry, 32), sizeof fn);
  return fn(factory_id);
}

uint32_t cFactoryCount(const void *factory) {
  factory_count_fn fn;
  /* Slot 0 is the factory's first function. The factory is passed again as the first argument
     because the callee gets no other link to its object. */
  memcpy(&fn, at(factory, 0), sizeof fn);
  return fn(factory);
}

/* The descriptor's id field, read at its offset. */
const char *cFactoryDescriptorId(const void *factory, uint32_t index) {
  factory_descriptor_fn fn;
  memcpy(&fn, at(factory, 8), sizeof fn);
  const void *descriptor = fn(factory, index);
  /* An index the factory does not know gives a null descriptor. Returning NULL here keeps the copy
     at offset 16 from reading through it. */
  if (!descriptor) return NULL;
  const char *id;
  memcpy(&id, at(descriptor, 16), sizeof id);
  return id;
}

const void *cFactoryCreate(const void *factory, const void *host, const char *plugin_id) {
  factory_create_fn fn;
  memcpy(&fn, at(factory, 16), sizeof fn);
  return fn(factory, host, plugin_id);
}

bool cPluginActivate(const void *plugin, double sample_rate, uint32_t min_frames,
                     uint32_t max_frames) {
  plugin_activate_fn fn;
  memcpy(&fn, at(plugin, 32), sizeof fn);
  return fn(plugin, sample_rate, min_frames, max_frames);
}

int32_t cPluginProcess(const void *plugin, const void *process) {
  plugin_process_fn fn;
  memcpy(&fn, at(plugin, 72), sizeof fn);
  return fn(plugin, process);
}

const void *cPluginGetExtension(const void *plugin, const char *id) {
  plugin_get_extension_fn fn;
  memcpy(&fn, at(plugin, 80), sizeof fn);
  return fn(plugin, id);
}

/* An extension table is apart from the plug-in it serves: params is used only to find the slot,
   and plugin is what the callee receives. */
bool cParamsValueToText(const void *params, const void *plugin, uint32_t param_id, double value,
                        char *out_buffer, uint32_t out_buffer_capacity) {
  params_value_to_text_fn fn;
  memcpy(&fn, at(params, 24), sizeof fn);
  return fn(plugin, param_id, value, out_buffer, out_buffer_capacity);
}

bool cPortsSetActive(const void *activation, const void *plugin, bool is_input, uint32_t port_index,
                     bool is_active, uint32_t sample_size) {
  ports_set_active_fn fn;
  memcpy(&fn, at(activation, 8), sizeof fn);
  return fn(plugin, is_input, port_index, is_active, sample_size);
}

/* ---- Host tables made of C functions ---- */

static const void *last_host;
/* Starts outside the severities the sheet lists, 0 to 6, so a log call that never arrived cannot
   look like a valid one. */
static int32_t last_severity = -1;
/* Holds the caller's pointer, not a copy, so the text must still be alive when cLastLogMessage is
   read. */
static const char *last_message;
static const void *last_stream_ctx;
static uint64_t last_read_size;
static uint32_t last_timer_period;

static void host_log(const void *host, int32_t severity, const char *msg) {
  last_host = host;
  last_severity = severity;
  last_message = msg;
}

/* Reads the stream's ctx at offset 0, then hands out at most five bytes. */
static int64_t istream_read(const void *stream, void *buffer, uint64_t size) {
  /* The stream pointer is the address of the table itself, whose first eight bytes are the ctx
     that cIstreamTable stored. */
  memcpy(&last_stream_ctx, stream, sizeof last_stream_ctx);
  last_read_size = size;
  /* The size is compared in full 64 bits before it is narrowed: 2^32 + 3 gives 5, while a size cut
     to 32 bits would give 3. No terminating NUL is written. */
  uint64_t n = size < 5 ? size : 5;
  memcpy(buffer, "hello", (size_t)n);
  return (int64_t)n;
}

/* The id is built from the period, so 33 gives 1033 and the caller can tell that both the number
   and the out pointer arrived. */
static bool timer_register(const void *host, uint32_t period_ms, uint32_t *timer_id) {
  last_host = host;
  last_timer_period = period_ms;
  *timer_id = 1000 + period_ms;
  return true;
}

/* Knows just the latest registration: after a period of 33 it accepts 1033 and refuses 1034. */
static bool timer_unregister(const void *host, uint32_t timer_id) {
  last_host = host;
  return timer_id == 1000 + last_timer_period;
}

/* The digits in table8 and table16 are the bytes written, which the caller must provide. */
void cHostLogTable(void *table8) {
  void (*log)(const void *, int32_t, const char *) = host_log;
  memcpy(table8, &log, sizeof log);
}

void cIstreamTable(void *table16, void *ctx) {
  int64_t (*read)(const void *, void *, uint64_t) = istream_read;
  memcpy(table16, &ctx, sizeof ctx);
  memcpy((unsigned char *)table16 + 8, &read, sizeof read);
}

void cTimerSupportTable(void *table16) {
  bool (*reg)(const void *, uint32_t, uint32_t *) = timer_register;
  bool (*unreg)(const void *, uint32_t) = timer_unregister;
  memcpy(table16, &reg, sizeof reg);
  memcpy((unsigned char *)table16 + 8, &unreg, sizeof unreg);
}

/* These read what the latest call left behind. Nothing resets it, so read it straight after the
   call under test. */
const void *cLastHost(void) { return last_host; }
int32_t cLastLogSeverity(void) { return last_severity; }
const char *cLastLogMessage(void) { return last_message; }
const void *cLastStreamCtx(void) { return last_stream_ctx; }
uint64_t cLastReadSize(void) { return last_read_size; }
uint32_t cLastTimerPeriod(void) { return last_timer_period; }
