// Checks our CLAP declarations against the CLAP facts sheet (clap-abi.md) and
// calls them from C.
//
// The tables below quote the sheet: for each size, offset, constant and
// identifier, the line or table row that gives it, under an anchor that names
// the sheet's section. Each case reads its number or string out of the quote
// and compares it with what the headers declare, so a slip in a header shows
// up as a mismatch with the sheet's own words. When ARVEXO_CLAP_FACTS names
// the sheet, one more test checks that every quote is really there, inside
// the section its anchor starts.
//
// The calls from C read function pointers at the sheet's offsets and call them
// through plain C pointer types, as a host does; the calls into C go through
// our noexcept slots to functions a C compiler built.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "arvexo/formats/clap/abi/all.h"

extern "C" {
// These declarations are a hand-kept copy of the definitions on the C side. Names with C linkage
// carry no argument types, so the linker accepts a copy that has drifted; change both sides
// together. Tables are passed as plain const void pointers, which keeps our struct types out of
// the C code.
void cEntryVersion(const void* entry, uint32_t out[3]);
bool cEntryInit(const void* entry, const char* plugin_path);
void cEntryDeinit(const void* entry);
const void* cEntryGetFactory(const void* entry, const char* factory_id);
uint32_t cFactoryCount(const void* factory);
const char* cFactoryDescriptorId(const void* factory, uint32_t index);
const void* cFactoryCreate(const void* factory, const void* host, const char* plugin_id);
// The order of the floating-point and integer arguments must be the same here, in the C definition
// and in the C function pointer type, since three separate spellings describe one call.
bool cPluginActivate(const void* plugin, double sample_rate, uint32_t min_frames,
                     uint32_t max_frames);
int32_t cPluginProcess(const void* plugin, const void* process);
const void* cPluginGetExtension(const void* plugin, const char* id);
bool cParamsValueToText(const void* params, const void* plugin, uint32_t param_id, double value,
                        char* out_buffer, uint32_t out_buffer_capacity);
bool cPortsSetActive(const void* activation, const void* plugin, bool is_input, uint32_t port_index,
                     bool is_active, uint32_t sample_size);
// These three work in the other direction: they fill a buffer the caller owns with the bytes of a
// host table. The buffer must hold 8 or 16 bytes, as the parameter name says.
void cHostLogTable(void* table8);
void cIstreamTable(void* table16, void* ctx);
void cTimerSupportTable(void* table16);
// The getters report what the C host functions received last. The state behind them is static on
// the C side and is not cleared between tests, unlike seen, which the fixture resets.
const void* cLastHost(void);
int32_t cLastLogSeverity(void);
const char* cLastLogMessage(void);
const void* cLastStreamCtx(void);
uint64_t cLastReadSize(void);
uint32_t cLastTimerPeriod(void);
}

namespace arvexo::clap {
namespace {

// ---- Reading the sheet's text ----

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The whole numbers in text, decimal or 0x-hex, that are not part of a word
// ("MIDI2" and "int32" hold none).
std::vector<uint64_t> wholeNumbers(std::string_view text) {
  // Collects in reading order, which the callers depend on: quotedNumber and the constants test
  // take the last number, or the first one after an '@'.
  std::vector<uint64_t> out;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && isWordChar(text[i - 1]))) {
      ++i;
      continue;
    }
    // The run takes in letters too, so that "0x10" stays one word and a digit run with letters
    // glued to it is judged as a whole instead of being split.
    size_t end = i;
    while (end < text.size() && isWordChar(text[end])) ++end;
    // strtoull needs a terminating NUL, which a string_view does not promise, so the word is
    // copied into a string first.
    const std::string word(text.substr(i, end - i));
    // Asks for at least one character after the prefix. A bare "0x" is then read as decimal, stops
    // at the x and is dropped below.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    char* stop = nullptr;
    // The base is given outright instead of letting strtoull detect it, so a leading zero does not
    // mean octal: "010" is ten. Signs are not part of a word, so numbers here are never negative.
    const uint64_t value = std::strtoull(word.c_str() + (hex ? 2 : 0), &stop, hex ? 16 : 10);
    // Keeps the word only if the conversion used all of it. "0xFFFFFFFF" is consumed to the end
    // and gives 4294967295; a word such as "12ab" stops at the a and adds nothing.
    if (*stop == '\0') out.push_back(value);
    // Continues after the whole word, so the tail of a rejected word is not looked at again as a
    // number of its own.
    i = end;
  }
  return out;
}

// The number a quote gives: the one after its last '@' if it has one
// ("data uint8[3] @18"), else its last whole number ("| 0x1 | IS_STEPPED |").
std::optional<uint64_t> quotedNumber(std::string_view quote) {
  // The last '@' wins, because type text before it may hold numbers: in "data uint8[3] @18" the 3
  // is cut off and 18 is left.
  const size_t at = quote.rfind('@');
  const auto numbers = wholeNumbers(at == std::string_view::npos ? quote : quote.substr(at + 1));
  // A quote without a number gives no value at all, not zero, since zero is a real offset and a
  // real constant here.
  if (numbers.empty()) return std::nullopt;
  // After an '@' the offset comes first, so "union @8 of: cocoa void*" gives 8. Without one the
  // value comes last: the row "| name | char[256] | 4 |" holds 256 and 4 and gives 4. A quote for
  // a record field must keep to one of these two shapes.
  return at == std::string_view::npos ? numbers.back() : numbers.front();
}

// The number right after `word ` in text ("size 16", "align 8").
std::optional<uint64_t> numberAfter(std::string_view text, std::string_view word) {
  // Tries each place the word occurs and moves on when one does not fit, so an earlier use of the
  // word without a number does not hide a later one with it.
  for (size_t pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + 1)) {
    // Index just past the word; the character there has to be the single space that separates it
    // from its number.
    const size_t start = pos + word.size();
    // Refuses the word as the tail of a longer one, as "size" would be in "resize 4", and also at
    // the end of the text, where there is nothing left to read. The length test comes before
    // text[start] so that the index stays in range.
    if ((pos > 0 && isWordChar(text[pos - 1])) || start >= text.size() || text[start] != ' ') {
      continue;
    }
    const auto numbers = wholeNumbers(text.substr(start + 1));
    // Serves to ask whether the character right after the space is a digit: if the first non-digit
    // is that very position, the word is followed by other text. Without this, wholeNumbers would
    // skip ahead and return some later number that belongs to something else.
    const size_t digits = text.find_first_not_of("0123456789", start + 1);
    // For "size 16, align 8" the numbers found after "size " are 16 and 8, and the first one is
    // the answer.
    if (!numbers.empty() && digits != start + 1) return numbers.front();
  }
  // Left empty so that each caller picks its own fallback: quotedSize goes on to the bytes form,
  // and the size test assumes an alignment of 8.
  return std::nullopt;
}

// A table's size as its anchor gives it: "— size 24" or "(16 bytes)".
std::optional<uint64_t> quotedSize(std::string_view anchor) {
  // The "size N" wording has priority; the bracketed form is tried only when that gives nothing.
  if (auto size = numberAfter(anchor, "size")) return size;
  const size_t bytes = anchor.find(" bytes)");
  // Searches backwards from " bytes)" for the nearest opening bracket, so earlier brackets in the
  // same row do not matter. For "Plug-in table (16 bytes)" the text between the two is "16".
  const size_t open = anchor.rfind('(', bytes);
  if (bytes == std::string_view::npos || open == std::string_view::npos) return std::nullopt;
  const auto numbers = wholeNumbers(anchor.substr(open + 1, bytes - open - 1));
  // Exactly one number must stand between the brackets. With none or several the size would be a
  // guess, so none is reported.
  if (numbers.size() != 1) return std::nullopt;
  return numbers.front();
}

// The texts between successive pairs of delim: `a`, `b` or "a", "b".
std::vector<std::string> delimited(std::string_view text, char delim) {
  std::vector<std::string> out;
  // Each round handles one opening delimiter and the loop ends when no further one is found, so
  // text without the delimiter gives an empty list.
  for (size_t open = text.find(delim); open != std::string_view::npos;) {
    const size_t close = text.find(delim, open + 1);
    // An opening delimiter without a partner is dropped rather than read to the end of the text.
    if (close == std::string_view::npos) break;
    out.emplace_back(text.substr(open + 1, close - open - 1));
    // The search resumes after the closing delimiter. Starting at it would take the text between
    // two pairs, such as the comma and space in "`a`, `b`", for an identifier and shift the
    // indexes in idCases.
    open = text.find(delim, close + 1);
  }
  return out;
}

// The cells of a table row: "| 5 | X |" gives {"5", "X"}.
std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> out;
  // Text before the first bar belongs to no cell and is left out.
  size_t pos = row.find('|');
  while (pos != std::string_view::npos) {
    const size_t next = row.find('|', pos + 1);
    // A cell counts only when a bar closes it, so text after the last bar is ignored and a row
    // without its final bar loses its last cell.
    if (next == std::string_view::npos) break;
    std::string_view cell = row.substr(pos + 1, next - pos - 1);
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    // Spaces are trimmed at both ends only, and a cell of nothing but spaces is kept as an empty
    // string, so the positions of the cells after it stay right.
    out.emplace_back(cell);
    // The bar that closes this cell also opens the next one, hence next and not next + 1: "| 5 | X
    // |" has three bars and gives two cells.
    pos = next;
  }
  return out;
}

// Where text occurs in haystack as whole words: not glued to a word character
// on either side (so "size 4" is not found in "size 48").
size_t findWhole(std::string_view haystack, std::string_view text, size_t from = 0) {
  // A hit that is glued to a word is not the end of the search; it goes on one character further.
  // text must not be empty, because its first and last characters are read below.
  for (size_t pos = haystack.find(text, from); pos != std::string_view::npos;
       pos = haystack.find(text, pos + 1)) {
    const size_t end = pos + text.size();
    // A boundary is needed only where two word characters would meet. "read @8" is refused inside
    // "is_audio_thread @8", where an h comes before the r, while a quote that begins with a bar or
    // a backtick may start anywhere.
    const bool startOk = pos == 0 || !isWordChar(haystack[pos - 1]) || !isWordChar(text.front());
    // The same rule at the other end: "get @8" does not match in "get @80", as the 8 would run
    // into a 0, but it does match before a comma, a space or the end of the text.
    const bool endOk =
        end == haystack.size() || !isWordChar(haystack[end]) || !isWordChar(text.back());
    if (startOk && endOk) return pos;
  }
  return std::string_view::npos;
}

// The sheet as lines.
class FactsSheet {
 public:
  // getline removes the newline, so a blank line is stored as an empty string. block() relies on
  // that to see where a paragraph or table ends.
  explicit FactsSheet(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }

  // The section an anchor starts: the rest of the anchor's line when that line
  // lays its fields out inline ("name type @offset"), else the rest of the line
  // and the paragraph or table after it. Empty when the anchor is not there.
  std::string block(std::string_view anchor) const {
    // The first line that holds the anchor as whole words decides the section; later ones are not
    // considered. An anchor therefore has to be worded so that its first occurrence is the right
    // one.
    for (size_t i = 0; i < lines_.size(); ++i) {
      const size_t pos = findWhole(lines_[i], anchor);
      if (pos == std::string::npos) continue;
      // Begins at the anchor, not at the start of the line, so words that stand before it cannot
      // satisfy a quote.
      std::string out = lines_[i].substr(pos);
      // An '@' after the anchor means that the fields are on this very line. Stopping here matters
      // because short quotes such as "get @0" and "count @0" recur from table to table, and a
      // neighbouring line could otherwise supply them.
      if (out.find('@') != std::string::npos) return out;
      size_t j = i + 1;
      while (j < lines_.size() && lines_[j].empty()) ++j;
      // Lines are joined with a newline and not a space, so a quote has to lie within one line of
      // the sheet to be found. Headings deeper in the same paragraph do not end the block; only an
      // empty line or the end of the sheet does.
      for (; j < lines_.size() && !lines_[j].empty(); ++j) out += "\n" + lines_[j];
      return out;
    }
    // An empty result can only mean a missing anchor, since a found one returns at least its own
    // text. The sheet test uses this to tell the two kinds of failure apart.
    return {};
  }

 private:
  std::vector<std::string> lines_;
};

// ---- Records and tables: sizes and offsets ----

struct Field {
  const char* name;
  // Comes from the compiler through offsetof. The sheet's number is not stored beside it but stays
  // in the quote, so a wrong header cannot also change the value it is checked against.
  size_t offset;
  const char* quote;  // the sheet's words for this field's offset
};

// One struct or function table as declared, next to the sheet's words for it. The anchor does two
// jobs: quotedSize and numberAfter read the expected size and alignment from it, and
// FactsSheet::block uses it to find the section in which the field quotes must stand.
struct Record {
  const char* name;
  size_t size;
  size_t align;
  const char* anchor;  // the sheet's heading of the record, with its size and alignment
  std::vector<Field> fields;
};

// Spells the member once and uses it both as the printed name and for offsetof, so a failure
// message cannot name another member than the one measured. The quote remains a separate argument
// and has to be matched to the member by hand.
#define FIELD(T, f, quote) \
  Field { #f, offsetof(T, f), quote }

// Layout is checked only for structs that have an entry here, so a newly declared one needs its
// own. Offsets are not simply running sums: in clap_plugin_entry the version takes bytes 0 to 11,
// bytes 12 to 15 are padding, and init follows at 16. The list is built on the first call and
// shared by the tests after that.
const std::vector<Record>& records() {
  // Some quotes are longer than their field seems to need. In clap_window the offset of the later
  // union members is stated once, at the end of the sentence, so the quotes for uikit, x11, win32
  // and ptr run on to "offset 8", where quotedNumber finds its last number. The modulation event
  // lists just amount; its other members are tied to the parameter value event in a test of their
  // own.
  static const std::vector<Record> kRecords = {
      {"clap_color",
       sizeof(clap_color),
       alignof(clap_color),
       "clap_color — size 4, align 1",
       {
           FIELD(clap_color, alpha, "alpha uint8 @0"),
           FIELD(clap_color, red, "red uint8 @1"),
           FIELD(clap_color, green, "green uint8 @2"),
           FIELD(clap_color, blue, "blue uint8 @3"),
       }},
      {"clap_universal_plugin_id",
       sizeof(clap_universal_plugin_id),
       alignof(clap_universal_plugin_id),
       "clap_universal_plugin_id — size 16, align 8",
       {
           FIELD(clap_universal_plugin_id, abi, "abi (const char*) @0"),
           FIELD(clap_universal_plugin_id, id, "id (const char*) @8"),
       }},
      {"clap_version",
       sizeof(clap_version),
       alignof(clap_version),
       "clap_version — size 12, align 4",
       {
           FIELD(clap_version, major, "| major | uint32 | 0 |"),
           FIELD(clap_version, minor, "| minor | uint32 | 4 |"),
           FIELD(clap_version, revision, "| revision | uint32 | 8 |"),
       }},
      {"clap_plugin_entry",
       sizeof(clap_plugin_entry),
       alignof(clap_plugin_entry),
       "clap_plugin_entry — size 40, align 8",
       {
           FIELD(clap_plugin_entry, clap_version, "| clap_version | clap_version (12 bytes) | 0 |"),
           FIELD(clap_plugin_entry, init,
                 "| init | returns bool; argument `const char *plugin_path` | 16 |"),
           FIELD(clap_plugin_entry, deinit, "| deinit | returns void; no arguments | 24 |"),
           FIELD(clap_plugin_entry, get_factory,
                 "| get_factory | returns `const void*`; argument `const char *factory_id` | 32 |"),
       }},
      {"clap_plugin_factory",
       sizeof(clap_plugin_factory),
       alignof(clap_plugin_factory),
       "clap_plugin_factory — size 24, align 8",
       {
           FIELD(clap_plugin_factory, get_plugin_count, "| 0 | get_plugin_count |"),
           FIELD(clap_plugin_factory, get_plugin_descriptor, "| 8 | get_plugin_descriptor |"),
           FIELD(clap_plugin_factory, create_plugin, "| 16 | create_plugin |"),
       }},
      {"clap_plugin_descriptor",
       sizeof(clap_plugin_descriptor),
       alignof(clap_plugin_descriptor),
       "clap_plugin_descriptor — size 88, align 8",
       {
           FIELD(clap_plugin_descriptor, clap_version, "| clap_version | clap_version | 0 |"),
           FIELD(clap_plugin_descriptor, id, "| id | const char* | 16 |"),
           FIELD(clap_plugin_descriptor, name, "| name | const char* | 24 |"),
           FIELD(clap_plugin_descriptor, vendor, "| vendor | const char* | 32 |"),
           FIELD(clap_plugin_descriptor, url, "| url | const char* | 40 |"),
           FIELD(clap_plugin_descriptor, manual_url, "| manual_url | const char* | 48 |"),
           FIELD(clap_plugin_descriptor, support_url, "| support_url | const char* | 56 |"),
           FIELD(clap_plugin_descriptor, version, "| version | const char* | 64 |"),
           FIELD(clap_plugin_descriptor, description, "| description | const char* | 72 |"),
           FIELD(clap_plugin_descriptor, features, "| features | `const char * const *` | 80 |"),
       }},
      {"clap_plugin",
       sizeof(clap_plugin),
       alignof(clap_plugin),
       "clap_plugin — size 96, align 8",
       {
           FIELD(clap_plugin, desc, "| 0 | desc |"),
           FIELD(clap_plugin, plugin_data, "| 8 | plugin_data |"),
           FIELD(clap_plugin, init, "| 16 | init |"),
           FIELD(clap_plugin, destroy, "| 24 | destroy |"),
           FIELD(clap_plugin, activate, "| 32 | activate |"),
           FIELD(clap_plugin, deactivate, "| 40 | deactivate |"),
           FIELD(clap_plugin, start_processing, "| 48 | start_processing |"),
           FIELD(clap_plugin, stop_processing, "| 56 | stop_processing |"),
           FIELD(clap_plugin, reset, "| 64 | reset |"),
           FIELD(clap_plugin, process, "| 72 | process |"),
           FIELD(clap_plugin, get_extension, "| 80 | get_extension |"),
           FIELD(clap_plugin, on_main_thread, "| 88 | on_main_thread |"),
       }},
      {"clap_host",
       sizeof(clap_host),
       alignof(clap_host),
       "clap_host — size 88, align 8",
       {
           FIELD(clap_host, clap_version, "| 0 | clap_version |"),
           FIELD(clap_host, host_data, "| 16 | host_data |"),
           FIELD(clap_host, name, "| 24 | name |"),
           FIELD(clap_host, vendor, "| 32 | vendor |"),
           FIELD(clap_host, url, "| 40 | url |"),
           FIELD(clap_host, version, "| 48 | version |"),
           FIELD(clap_host, get_extension, "| 56 | get_extension |"),
           FIELD(clap_host, request_restart, "| 64 | request_restart |"),
           FIELD(clap_host, request_process, "| 72 | request_process |"),
           FIELD(clap_host, request_callback, "| 80 | request_callback |"),
       }},
      {"clap_process",
       sizeof(clap_process),
       alignof(clap_process),
       "clap_process — size 64, align 8",
       {
           FIELD(clap_process, steady_time, "| steady_time | int64 | 0 |"),
           FIELD(clap_process, frames_count, "| frames_count | uint32 | 8 |"),
           FIELD(clap_process, transport, "| transport | `const clap_event_transport*` | 16 |"),
           FIELD(clap_process, audio_inputs, "| audio_inputs | `const clap_audio_buffer*` | 24 |"),
           FIELD(clap_process, audio_outputs, "| audio_outputs | `clap_audio_buffer*` | 32 |"),
           FIELD(clap_process, audio_inputs_count, "| audio_inputs_count | uint32 | 40 |"),
           FIELD(clap_process, audio_outputs_count, "| audio_outputs_count | uint32 | 44 |"),
           FIELD(clap_process, in_events, "| in_events | `const clap_input_events*` | 48 |"),
           FIELD(clap_process, out_events, "| out_events | `const clap_output_events*` | 56 |"),
       }},
      {"clap_audio_buffer",
       sizeof(clap_audio_buffer),
       alignof(clap_audio_buffer),
       "clap_audio_buffer — size 32, align 8",
       {
           FIELD(clap_audio_buffer, data32, "| data32 | `float**` | 0 |"),
           FIELD(clap_audio_buffer, data64, "| data64 | `double**` | 8 |"),
           FIELD(clap_audio_buffer, channel_count, "| channel_count | uint32 | 16 |"),
           FIELD(clap_audio_buffer, latency, "| latency | uint32 | 20 |"),
           FIELD(clap_audio_buffer, constant_mask, "| constant_mask | uint64 | 24 |"),
       }},
      {"clap_event_header",
       sizeof(clap_event_header),
       alignof(clap_event_header),
       "clap_event_header — size 16, align 4",
       {
           FIELD(clap_event_header, size, "| size | uint32 | 0 |"),
           FIELD(clap_event_header, time, "| time | uint32 | 4 |"),
           FIELD(clap_event_header, space_id, "| space_id | uint16 | 8 |"),
           FIELD(clap_event_header, type, "| type | uint16 | 10 |"),
           FIELD(clap_event_header, flags, "| flags | uint32 | 12 |"),
       }},
      {"clap_event_note",
       sizeof(clap_event_note),
       alignof(clap_event_note),
       "clap_event_note — size 40, align 8",
       {
           FIELD(clap_event_note, header, "header @0"),
           FIELD(clap_event_note, note_id, "note_id int32 @16"),
           FIELD(clap_event_note, port_index, "port_index int16 @20"),
           FIELD(clap_event_note, channel, "channel int16 @22"),
           FIELD(clap_event_note, key, "key int16 @24"),
           FIELD(clap_event_note, velocity, "velocity double @32"),
       }},
      {"clap_event_note_expression",
       sizeof(clap_event_note_expression),
       alignof(clap_event_note_expression),
       "clap_event_note_expression — size 40, align 8",
       {
           FIELD(clap_event_note_expression, header, "header @0"),
           FIELD(clap_event_note_expression, expression_id, "expression_id int32 @16"),
           FIELD(clap_event_note_expression, note_id, "note_id int32 @20"),
           FIELD(clap_event_note_expression, port_index, "port_index int16 @24"),
           FIELD(clap_event_note_expression, channel, "channel int16 @26"),
           FIELD(clap_event_note_expression, key, "key int16 @28"),
           FIELD(clap_event_note_expression, value, "value double @32"),
       }},
      {"clap_event_param_value",
       sizeof(clap_event_param_value),
       alignof(clap_event_param_value),
       "clap_event_param_value — size 56, align 8",
       {
           FIELD(clap_event_param_value, header, "header @0"),
           FIELD(clap_event_param_value, param_id, "param_id uint32 @16"),
           FIELD(clap_event_param_value, cookie, "cookie void* @24"),
           FIELD(clap_event_param_value, note_id, "note_id int32 @32"),
           FIELD(clap_event_param_value, port_index, "port_index int16 @36"),
           FIELD(clap_event_param_value, channel, "channel int16 @38"),
           FIELD(clap_event_param_value, key, "key int16 @40"),
           FIELD(clap_event_param_value, value, "value double @48"),
       }},
      {"clap_event_param_mod",
       sizeof(clap_event_param_mod),
       alignof(clap_event_param_mod),
       "clap_event_param_mod — size 56, align 8",
       {
           FIELD(clap_event_param_mod, amount, "amount double @48"),
       }},
      {"clap_event_param_gesture",
       sizeof(clap_event_param_gesture),
       alignof(clap_event_param_gesture),
       "clap_event_param_gesture — size 20, align 4",
       {
           FIELD(clap_event_param_gesture, header, "header @0"),
           FIELD(clap_event_param_gesture, param_id, "param_id uint32 @16"),
       }},
      {"clap_event_transport",
       sizeof(clap_event_transport),
       alignof(clap_event_transport),
       "clap_event_transport — size 104, align 8",
       {
           FIELD(clap_event_transport, header, "header @0"),
           FIELD(clap_event_transport, flags, "flags uint32 @16"),
           FIELD(clap_event_transport, song_pos_beats, "song_pos_beats clap_beattime @24"),
           FIELD(clap_event_transport, song_pos_seconds, "song_pos_seconds clap_sectime @32"),
           FIELD(clap_event_transport, tempo, "tempo double @40"),
           FIELD(clap_event_transport, tempo_inc, "tempo_inc double @48"),
           FIELD(clap_event_transport, loop_start_beats, "loop_start_beats @56"),
           FIELD(clap_event_transport, loop_end_beats, "loop_end_beats @64"),
           FIELD(clap_event_transport, loop_start_seconds, "loop_start_seconds @72"),
           FIELD(clap_event_transport, loop_end_seconds, "loop_end_seconds @80"),
           FIELD(clap_event_transport, bar_start, "bar_start clap_beattime @88"),
           FIELD(clap_event_transport, bar_number, "bar_number int32 @96"),
           FIELD(clap_event_transport, tsig_num, "tsig_num uint16 @100"),
           FIELD(clap_event_transport, tsig_denom, "tsig_denom uint16 @102"),
       }},
      {"clap_event_midi",
       sizeof(clap_event_midi),
       alignof(clap_event_midi),
       "clap_event_midi — size 24, align 4",
       {
           FIELD(clap_event_midi, header, "header @0"),
           FIELD(clap_event_midi, port_index, "port_index uint16 @16"),
           FIELD(clap_event_midi, data, "data uint8[3] @18"),
       }},
      {"clap_event_midi_sysex",
       sizeof(clap_event_midi_sysex),
       alignof(clap_event_midi_sysex),
       "clap_event_midi_sysex — size 40, align 8",
       {
           FIELD(clap_event_midi_sysex, header, "header @0"),
           FIELD(clap_event_midi_sysex, port_index, "port_index uint16 @16"),
           FIELD(clap_event_midi_sysex, buffer, "buffer `const uint8*` @24"),
           FIELD(clap_event_midi_sysex, size, "size uint32 @32"),
       }},
      {"clap_event_midi2",
       sizeof(clap_event_midi2),
       alignof(clap_event_midi2),
       "clap_event_midi2 — size 36, align 4",
       {
           FIELD(clap_event_midi2, header, "header @0"),
           FIELD(clap_event_midi2, port_index, "port_index uint16 @16"),
           FIELD(clap_event_midi2, data, "data uint32[4] @20"),
       }},
      {"clap_input_events",
       sizeof(clap_input_events),
       alignof(clap_input_events),
       "clap_input_events — size 24, align 8",
       {
           FIELD(clap_input_events, ctx, "| 0 | ctx |"),
           FIELD(clap_input_events, size, "| 8 | size |"),
           FIELD(clap_input_events, get, "| 16 | get |"),
       }},
      {"clap_output_events",
       sizeof(clap_output_events),
       alignof(clap_output_events),
       "clap_output_events — size 16, align 8",
       {
           FIELD(clap_output_events, ctx, "| 0 | ctx |"),
           FIELD(clap_output_events, try_push, "| 8 | try_push |"),
       }},
      {"clap_istream",
       sizeof(clap_istream),
       alignof(clap_istream),
       "clap_istream — size 16, align 8",
       {
           FIELD(clap_istream, ctx, "ctx void* @0"),
           FIELD(clap_istream, read, "read @8"),
       }},
      {"clap_ostream",
       sizeof(clap_ostream),
       alignof(clap_ostream),
       "clap_ostream — size 16, align 8",
       {
           FIELD(clap_ostream, ctx, "ctx void* @0"),
           FIELD(clap_ostream, write, "write @8"),
       }},
      {"clap_plugin_audio_ports",
       sizeof(clap_plugin_audio_ports),
       alignof(clap_plugin_audio_ports),
       "clap_plugin_audio_ports — size 16",
       {
           FIELD(clap_plugin_audio_ports, count, "count @0"),
           FIELD(clap_plugin_audio_ports, get, "get @8"),
       }},
      {"clap_host_audio_ports",
       sizeof(clap_host_audio_ports),
       alignof(clap_host_audio_ports),
       "clap_host_audio_ports — size 16",
       {
           FIELD(clap_host_audio_ports, is_rescan_flag_supported, "is_rescan_flag_supported @0"),
           FIELD(clap_host_audio_ports, rescan, "rescan @8"),
       }},
      {"clap_audio_port_info",
       sizeof(clap_audio_port_info),
       alignof(clap_audio_port_info),
       "clap_audio_port_info — size 288, align 8",
       {
           FIELD(clap_audio_port_info, id, "| id | clap_id | 0 |"),
           FIELD(clap_audio_port_info, name, "| name | char[256] | 4 |"),
           FIELD(clap_audio_port_info, flags, "| flags | uint32 | 260 |"),
           FIELD(clap_audio_port_info, channel_count, "| channel_count | uint32 | 264 |"),
           FIELD(clap_audio_port_info, port_type, "| port_type | const char* | 272 |"),
           FIELD(clap_audio_port_info, in_place_pair, "| in_place_pair | clap_id | 280 |"),
       }},
      {"clap_plugin_audio_ports_config",
       sizeof(clap_plugin_audio_ports_config),
       alignof(clap_plugin_audio_ports_config),
       "clap_plugin_audio_ports_config — size 24",
       {
           FIELD(clap_plugin_audio_ports_config, count, "count @0"),
           FIELD(clap_plugin_audio_ports_config, get, "get @8"),
           FIELD(clap_plugin_audio_ports_config, select, "select @16"),
       }},
      {"clap_plugin_audio_ports_config_info",
       sizeof(clap_plugin_audio_ports_config_info),
       alignof(clap_plugin_audio_ports_config_info),
       "clap_plugin_audio_ports_config_info — size 16",
       {
           FIELD(clap_plugin_audio_ports_config_info, current_config, "current_config @0"),
           FIELD(clap_plugin_audio_ports_config_info, get, "get @8"),
       }},
      {"clap_host_audio_ports_config",
       sizeof(clap_host_audio_ports_config),
       alignof(clap_host_audio_ports_config),
       "clap_host_audio_ports_config — size 8",
       {
           FIELD(clap_host_audio_ports_config, rescan, "rescan @0"),
       }},
      {"clap_audio_ports_config",
       sizeof(clap_audio_ports_config),
       alignof(clap_audio_ports_config),
       "clap_audio_ports_config — size 304, align 8",
       {
           FIELD(clap_audio_ports_config, id, "id clap_id @0"),
           FIELD(clap_audio_ports_config, name, "name char[256] @4"),
           FIELD(clap_audio_ports_config, input_port_count, "input_port_count uint32 @260"),
           FIELD(clap_audio_ports_config, output_port_count, "output_port_count uint32 @264"),
           FIELD(clap_audio_ports_config, has_main_input, "has_main_input bool @268"),
           FIELD(clap_audio_ports_config, main_input_channel_count,
                 "main_input_channel_count uint32 @272"),
           FIELD(clap_audio_ports_config, main_input_port_type,
                 "main_input_port_type const char* @280"),
           FIELD(clap_audio_ports_config, has_main_output, "has_main_output bool @288"),
           FIELD(clap_audio_ports_config, main_output_channel_count,
                 "main_output_channel_count uint32 @292"),
           FIELD(clap_audio_ports_config, main_output_port_type,
                 "main_output_port_type const char* @296"),
       }},
      {"clap_plugin_note_ports",
       sizeof(clap_plugin_note_ports),
       alignof(clap_plugin_note_ports),
       "clap_plugin_note_ports — size 16",
       {
           FIELD(clap_plugin_note_ports, count, "count @0"),
           FIELD(clap_plugin_note_ports, get, "get @8"),
       }},
      {"clap_host_note_ports",
       sizeof(clap_host_note_ports),
       alignof(clap_host_note_ports),
       "clap_host_note_ports — size 16",
       {
           FIELD(clap_host_note_ports, supported_dialects, "supported_dialects @0"),
           FIELD(clap_host_note_ports, rescan, "rescan @8"),
       }},
      {"clap_note_port_info",
       sizeof(clap_note_port_info),
       alignof(clap_note_port_info),
       "clap_note_port_info — size 268, align 4",
       {
           FIELD(clap_note_port_info, id, "id clap_id @0"),
           FIELD(clap_note_port_info, supported_dialects, "supported_dialects uint32 @4"),
           FIELD(clap_note_port_info, preferred_dialect, "preferred_dialect uint32 @8"),
           FIELD(clap_note_port_info, name, "name char[256] @12"),
       }},
      {"clap_plugin_params",
       sizeof(clap_plugin_params),
       alignof(clap_plugin_params),
       "clap_plugin_params — size 48",
       {
           FIELD(clap_plugin_params, count, "| 0 | count |"),
           FIELD(clap_plugin_params, get_info, "| 8 | get_info |"),
           FIELD(clap_plugin_params, get_value, "| 16 | get_value |"),
           FIELD(clap_plugin_params, value_to_text, "| 24 | value_to_text |"),
           FIELD(clap_plugin_params, text_to_value, "| 32 | text_to_value |"),
           FIELD(clap_plugin_params, flush, "| 40 | flush |"),
       }},
      {"clap_param_info",
       sizeof(clap_param_info),
       alignof(clap_param_info),
       "clap_param_info — size 1320, align 8",
       {
           FIELD(clap_param_info, id, "| id | clap_id | 0 |"),
           FIELD(clap_param_info, flags, "| flags | uint32 | 4 |"),
           FIELD(clap_param_info, cookie, "| cookie | void* | 8 |"),
           FIELD(clap_param_info, name, "| name | char[256] | 16 |"),
           FIELD(clap_param_info, module, "| module | char[1024] | 272 |"),
           FIELD(clap_param_info, min_value, "| min_value | double | 1296 |"),
           FIELD(clap_param_info, max_value, "| max_value | double | 1304 |"),
           FIELD(clap_param_info, default_value, "| default_value | double | 1312 |"),
       }},
      {"clap_host_params",
       sizeof(clap_host_params),
       alignof(clap_host_params),
       "clap_host_params — size 24",
       {
           FIELD(clap_host_params, rescan, "rescan @0"),
           FIELD(clap_host_params, clear, "clear @8"),
           FIELD(clap_host_params, request_flush, "request_flush @16"),
       }},
      {"clap_plugin_state",
       sizeof(clap_plugin_state),
       alignof(clap_plugin_state),
       "clap_plugin_state — size 16",
       {
           FIELD(clap_plugin_state, save, "save @0"),
           FIELD(clap_plugin_state, load, "load @8"),
       }},
      {"clap_host_state",
       sizeof(clap_host_state),
       alignof(clap_host_state),
       "clap_host_state — size 8",
       {
           FIELD(clap_host_state, mark_dirty, "mark_dirty @0"),
       }},
      {"clap_plugin_state_context",
       sizeof(clap_plugin_state_context),
       alignof(clap_plugin_state_context),
       "clap_plugin_state_context, size 16",
       {
           FIELD(clap_plugin_state_context, save, "save @0"),
           FIELD(clap_plugin_state_context, load, "load @8"),
       }},
      {"clap_plugin_latency",
       sizeof(clap_plugin_latency),
       alignof(clap_plugin_latency),
       "clap_plugin_latency — size 8",
       {
           FIELD(clap_plugin_latency, get, "get @0"),
       }},
      {"clap_host_latency",
       sizeof(clap_host_latency),
       alignof(clap_host_latency),
       "clap_host_latency — size 8",
       {
           FIELD(clap_host_latency, changed, "changed @0"),
       }},
      {"clap_plugin_tail",
       sizeof(clap_plugin_tail),
       alignof(clap_plugin_tail),
       "clap_plugin_tail — size 8",
       {
           FIELD(clap_plugin_tail, get, "get @0"),
       }},
      {"clap_host_tail",
       sizeof(clap_host_tail),
       alignof(clap_host_tail),
       "clap_host_tail — size 8",
       {
           FIELD(clap_host_tail, changed, "changed @0"),
       }},
      {"clap_plugin_render",
       sizeof(clap_plugin_render),
       alignof(clap_plugin_render),
       "clap_plugin_render — size 16",
       {
           FIELD(clap_plugin_render, has_hard_realtime_requirement,
                 "has_hard_realtime_requirement @0"),
           FIELD(clap_plugin_render, set, "set @8"),
       }},
      {"clap_window",
       sizeof(clap_window),
       alignof(clap_window),
       "clap_window — size 16, align 8",
       {
           FIELD(clap_window, api, "api const char* @0"),
           FIELD(clap_window, cocoa, "union @8 of: cocoa void*"),
           FIELD(clap_window, uikit,
                 "uikit void*, x11 clap_xwnd (unsigned long XID), win32 void*, ptr void* — all 8 "
                 "bytes at offset 8"),
           FIELD(clap_window, x11,
                 "x11 clap_xwnd (unsigned long XID), win32 void*, ptr void* — all 8 bytes at "
                 "offset 8"),
           FIELD(clap_window, win32, "win32 void*, ptr void* — all 8 bytes at offset 8"),
           FIELD(clap_window, ptr, "ptr void* — all 8 bytes at offset 8"),
       }},
      {"clap_gui_resize_hints",
       sizeof(clap_gui_resize_hints),
       alignof(clap_gui_resize_hints),
       "clap_gui_resize_hints — size 12, align 4",
       {
           FIELD(clap_gui_resize_hints, can_resize_horizontally, "can_resize_horizontally bool @0"),
           FIELD(clap_gui_resize_hints, can_resize_vertically, "can_resize_vertically bool @1"),
           FIELD(clap_gui_resize_hints, preserve_aspect_ratio, "preserve_aspect_ratio bool @2"),
           FIELD(clap_gui_resize_hints, aspect_ratio_width, "aspect_ratio_width uint32 @4"),
           FIELD(clap_gui_resize_hints, aspect_ratio_height, "aspect_ratio_height uint32 @8"),
       }},
      {"clap_plugin_gui",
       sizeof(clap_plugin_gui),
       alignof(clap_plugin_gui),
       "clap_plugin_gui — size 120",
       {
           FIELD(clap_plugin_gui, is_api_supported, "| 0 | is_api_supported |"),
           FIELD(clap_plugin_gui, get_preferred_api, "| 8 | get_preferred_api |"),
           FIELD(clap_plugin_gui, create, "| 16 | create |"),
           FIELD(clap_plugin_gui, destroy, "| 24 | destroy |"),
           FIELD(clap_plugin_gui, set_scale, "| 32 | set_scale |"),
           FIELD(clap_plugin_gui, get_size, "| 40 | get_size |"),
           FIELD(clap_plugin_gui, can_resize, "| 48 | can_resize |"),
           FIELD(clap_plugin_gui, get_resize_hints, "| 56 | get_resize_hints |"),
           FIELD(clap_plugin_gui, adjust_size, "| 64 | adjust_size |"),
           FIELD(clap_plugin_gui, set_size, "| 72 | set_size |"),
           FIELD(clap_plugin_gui, set_parent, "| 80 | set_parent |"),
           FIELD(clap_plugin_gui, set_transient, "| 88 | set_transient |"),
           FIELD(clap_plugin_gui, suggest_title, "| 96 | suggest_title |"),
           FIELD(clap_plugin_gui, show, "| 104 | show |"),
           FIELD(clap_plugin_gui, hide, "| 112 | hide |"),
       }},
      {"clap_host_gui",
       sizeof(clap_host_gui),
       alignof(clap_host_gui),
       "clap_host_gui — size 40",
       {
           FIELD(clap_host_gui, resize_hints_changed, "| 0 | resize_hints_changed |"),
           FIELD(clap_host_gui, request_resize, "| 8 | request_resize |"),
           FIELD(clap_host_gui, request_show, "| 16 | request_show |"),
           FIELD(clap_host_gui, request_hide, "| 24 | request_hide |"),
           FIELD(clap_host_gui, closed, "| 32 | closed |"),
       }},
      {"clap_plugin_timer_support",
       sizeof(clap_plugin_timer_support),
       alignof(clap_plugin_timer_support),
       "clap_plugin_timer_support — size 8",
       {
           FIELD(clap_plugin_timer_support, on_timer, "on_timer @0"),
       }},
      {"clap_host_timer_support",
       sizeof(clap_host_timer_support),
       alignof(clap_host_timer_support),
       "clap_host_timer_support — size 16",
       {
           FIELD(clap_host_timer_support, register_timer, "register_timer @0"),
           FIELD(clap_host_timer_support, unregister_timer, "unregister_timer @8"),
       }},
      {"clap_plugin_posix_fd_support",
       sizeof(clap_plugin_posix_fd_support),
       alignof(clap_plugin_posix_fd_support),
       "clap_plugin_posix_fd_support — size 8",
       {
           FIELD(clap_plugin_posix_fd_support, on_fd, "on_fd @0"),
       }},
      {"clap_host_posix_fd_support",
       sizeof(clap_host_posix_fd_support),
       alignof(clap_host_posix_fd_support),
       "clap_host_posix_fd_support — size 24",
       {
           FIELD(clap_host_posix_fd_support, register_fd, "register_fd @0"),
           FIELD(clap_host_posix_fd_support, modify_fd, "modify_fd @8"),
           FIELD(clap_host_posix_fd_support, unregister_fd, "unregister_fd @16"),
       }},
      {"clap_host_thread_check",
       sizeof(clap_host_thread_check),
       alignof(clap_host_thread_check),
       "clap_host_thread_check — size 16",
       {
           FIELD(clap_host_thread_check, is_main_thread, "is_main_thread @0"),
           FIELD(clap_host_thread_check, is_audio_thread, "is_audio_thread @8"),
       }},
      {"clap_host_log",
       sizeof(clap_host_log),
       alignof(clap_host_log),
       "clap_host_log — size 8",
       {
           FIELD(clap_host_log, log, "log @0"),
       }},
      {"clap_note_name",
       sizeof(clap_note_name),
       alignof(clap_note_name),
       "clap_note_name — size 262, align 2",
       {
           FIELD(clap_note_name, name, "name char[256] @0"),
           FIELD(clap_note_name, port, "port int16 @256"),
           FIELD(clap_note_name, key, "key int16 @258"),
           FIELD(clap_note_name, channel, "channel int16 @260"),
       }},
      {"clap_plugin_note_name",
       sizeof(clap_plugin_note_name),
       alignof(clap_plugin_note_name),
       "clap_plugin_note_name — size 16",
       {
           FIELD(clap_plugin_note_name, count, "count @0"),
           FIELD(clap_plugin_note_name, get, "get @8"),
       }},
      {"clap_host_note_name",
       sizeof(clap_host_note_name),
       alignof(clap_host_note_name),
       "clap_host_note_name — size 8",
       {
           FIELD(clap_host_note_name, changed, "changed @0"),
       }},
      {"clap_plugin_preset_load",
       sizeof(clap_plugin_preset_load),
       alignof(clap_plugin_preset_load),
       "clap_plugin_preset_load — size 8",
       {
           FIELD(clap_plugin_preset_load, from_location, "from_location @0"),
       }},
      {"clap_host_preset_load",
       sizeof(clap_host_preset_load),
       alignof(clap_host_preset_load),
       "clap_host_preset_load — size 16",
       {
           FIELD(clap_host_preset_load, on_error, "on_error @0"),
           FIELD(clap_host_preset_load, loaded, "loaded @8"),
       }},
      {"clap_voice_info",
       sizeof(clap_voice_info),
       alignof(clap_voice_info),
       "clap_voice_info — size 16, align 8",
       {
           FIELD(clap_voice_info, voice_count, "voice_count uint32 @0"),
           FIELD(clap_voice_info, voice_capacity, "voice_capacity uint32 @4"),
           FIELD(clap_voice_info, flags, "flags uint64 @8"),
       }},
      // The sheet names neither voice-info table nor gives their sizes.
      {"clap_plugin_voice_info",
       sizeof(clap_plugin_voice_info),
       alignof(clap_plugin_voice_info),
       "### 14.16 voice-info",
       {
           FIELD(clap_plugin_voice_info, get, "Plug-in table: get @0"),
       }},
      {"clap_host_voice_info",
       sizeof(clap_host_voice_info),
       alignof(clap_host_voice_info),
       "### 14.16 voice-info",
       {
           FIELD(clap_host_voice_info, changed, "Host table: changed @0"),
       }},
      {"clap_plugin_thread_pool",
       sizeof(clap_plugin_thread_pool),
       alignof(clap_plugin_thread_pool),
       "clap_plugin_thread_pool — size 8",
       {
           FIELD(clap_plugin_thread_pool, exec, "exec @0"),
       }},
      {"clap_host_thread_pool",
       sizeof(clap_host_thread_pool),
       alignof(clap_host_thread_pool),
       "clap_host_thread_pool — size 8",
       {
           FIELD(clap_host_thread_pool, request_exec, "request_exec @0"),
       }},
      {"clap_host_event_registry",
       sizeof(clap_host_event_registry),
       alignof(clap_host_event_registry),
       "clap_host_event_registry — size 8",
       {
           FIELD(clap_host_event_registry, query, "query @0"),
       }},
      {"clap_plugin_audio_ports_activation",
       sizeof(clap_plugin_audio_ports_activation),
       alignof(clap_plugin_audio_ports_activation),
       "| audio-ports-activation | host switches ports on/off. Plug-in table (16 bytes)",
       {
           FIELD(clap_plugin_audio_ports_activation, can_activate_while_processing,
                 "can_activate_while_processing @0"),
           FIELD(clap_plugin_audio_ports_activation, set_active, "set_active @8"),
       }},
  };
  return kRecords;
}

#undef FIELD

// The expected numbers are parsed from the anchor at run time. For "clap_version — size 12, align
// 4" that gives 12 and 4, to be compared with sizeof and alignof.
TEST(ClapLayout, RecordSizesAreTheSheets) {
  for (const Record& r : records()) {
    SCOPED_TRACE(r.name);
    const auto size = quotedSize(r.anchor);
    const auto align = numberAfter(r.anchor, "align");
    // The anchors of the two voice-info tables are a section heading, "### 14.16 voice-info",
    // which has neither "size" nor a bytes form. Their size is then not compared, while the
    // alignment still is, with 8 as the expected value.
    if (size) {
      EXPECT_EQ(r.size, *size);
    }
    // Tables of function pointers are 8-aligned where the sheet does not say.
    EXPECT_EQ(r.align, align.value_or(8));
    // An entry without fields would pass the offset test without comparing anything, so it is
    // caught here.
    EXPECT_FALSE(r.fields.empty());
  }
}

// Catches what the size test cannot: two members of equal width that trade places leave the size
// as it was but move both offsets.
TEST(ClapLayout, FieldOffsetsAreTheSheets) {
  for (const Record& r : records()) {
    for (const Field& f : r.fields) {
      SCOPED_TRACE(std::string(r.name) + "::" + f.name);
      // Reads the sheet's offset out of the quote by the rules in quotedNumber: "| flags | uint32
      // | 260 |" gives 260, because uint32 is a word and not a number.
      const auto offset = quotedNumber(f.quote);
      // A fatal check, since the next line reads the optional. It ends the test at the first quote
      // without a number, so later entries are not compared in that run.
      ASSERT_TRUE(offset.has_value()) << f.quote;
      EXPECT_EQ(f.offset, *offset);
      // Strictly less, because a member takes up at least one byte. It also ties the offset to the
      // size of the same record, whose own value is checked separately.
      EXPECT_LT(f.offset, r.size);
    }
  }
}

// The sheet gives the modulation event as "same as param_value with amount
// instead of value".
TEST(ClapLayout, ParamModIsParamValueWithAmount) {
  // The offsets of clap_event_param_value are compared with the sheet in records(), so equality
  // with them carries that result over to the modulation event without quoting each number again.
  // The test proves little about the sheet if those entries are removed.
  EXPECT_EQ(sizeof(clap_event_param_mod), sizeof(clap_event_param_value));
  EXPECT_EQ(offsetof(clap_event_param_mod, param_id), offsetof(clap_event_param_value, param_id));
  EXPECT_EQ(offsetof(clap_event_param_mod, cookie), offsetof(clap_event_param_value, cookie));
  EXPECT_EQ(offsetof(clap_event_param_mod, note_id), offsetof(clap_event_param_value, note_id));
  EXPECT_EQ(offsetof(clap_event_param_mod, port_index),
            offsetof(clap_event_param_value, port_index));
  EXPECT_EQ(offsetof(clap_event_param_mod, channel), offsetof(clap_event_param_value, channel));
  EXPECT_EQ(offsetof(clap_event_param_mod, key), offsetof(clap_event_param_value, key));
  // The one pair whose names differ. Both are the trailing double at offset 48, so code that reads
  // the wrong one of the two records would still find a number there.
  EXPECT_EQ(offsetof(clap_event_param_mod, amount), offsetof(clap_event_param_value, value));
}

// Each core event type with the record that carries it and that record's
// size, as the event table lists them.
struct EventCase {
  // Has the width of the type member in the event header, and holds the value the headers declare.
  uint16_t type;
  const char* typeName;
  // Kept as text because a type cannot be compared with a table cell; the macro makes it from the
  // same token that goes into sizeof.
  const char* recordName;
  size_t recordSize;
  // A complete row with four cells in fixed order: type value, type name, record name, record
  // size. The test picks them out by position.
  const char* quote;
};

// The # operator keeps its argument as it is spelled, even if the argument is itself a macro, so
// the name stays CLAP_EVENT_NOTE_ON and does not become its number. The braces also refuse
// narrowing: a type value that does not fit in 16 bits would not compile.
#define EVENT(type, T, quote) \
  EventCase { type, #type, #T, sizeof(T), quote }

// Several types share one record: the four note events travel as clap_event_note with 40 bytes,
// and the beginning and end of a gesture both use a record of 20. Record names may therefore
// repeat in this list, while type values may not.
const std::vector<EventCase>& eventCases() {
  static const std::vector<EventCase> kCases = {
      EVENT(CLAP_EVENT_NOTE_ON, clap_event_note,
            "| 0 | CLAP_EVENT_NOTE_ON | clap_event_note | 40 |"),
      EVENT(CLAP_EVENT_NOTE_OFF, clap_event_note,
            "| 1 | CLAP_EVENT_NOTE_OFF | clap_event_note | 40 |"),
      EVENT(CLAP_EVENT_NOTE_CHOKE, clap_event_note,
            "| 2 | CLAP_EVENT_NOTE_CHOKE | clap_event_note | 40 |"),
      EVENT(CLAP_EVENT_NOTE_END, clap_event_note,
            "| 3 | CLAP_EVENT_NOTE_END | clap_event_note | 40 |"),
      EVENT(CLAP_EVENT_NOTE_EXPRESSION, clap_event_note_expression,
            "| 4 | CLAP_EVENT_NOTE_EXPRESSION | clap_event_note_expression | 40 |"),
      EVENT(CLAP_EVENT_PARAM_VALUE, clap_event_param_value,
            "| 5 | CLAP_EVENT_PARAM_VALUE | clap_event_param_value | 56 |"),
      EVENT(CLAP_EVENT_PARAM_MOD, clap_event_param_mod,
            "| 6 | CLAP_EVENT_PARAM_MOD | clap_event_param_mod | 56 |"),
      EVENT(CLAP_EVENT_PARAM_GESTURE_BEGIN, clap_event_param_gesture,
            "| 7 | CLAP_EVENT_PARAM_GESTURE_BEGIN | clap_event_param_gesture | 20 |"),
      EVENT(CLAP_EVENT_PARAM_GESTURE_END, clap_event_param_gesture,
            "| 8 | CLAP_EVENT_PARAM_GESTURE_END | clap_event_param_gesture | 20 |"),
      EVENT(CLAP_EVENT_TRANSPORT, clap_event_transport,
            "| 9 | CLAP_EVENT_TRANSPORT | clap_event_transport | 104 |"),
      EVENT(CLAP_EVENT_MIDI, clap_event_midi, "| 10 | CLAP_EVENT_MIDI | clap_event_midi | 24 |"),
      EVENT(CLAP_EVENT_MIDI_SYSEX, clap_event_midi_sysex,
            "| 11 | CLAP_EVENT_MIDI_SYSEX | clap_event_midi_sysex | 40 |"),
      EVENT(CLAP_EVENT_MIDI2, clap_event_midi2,
            "| 12 | CLAP_EVENT_MIDI2 | clap_event_midi2 | 36 |"),
  };
  return kCases;
}

#undef EVENT

// A single anchor for all events, as they are rows of one table; this is why EventCase has no
// anchor member.
constexpr char kEventTypesAnchor[] = "### 11.2 Core event types (space 0)";

TEST(ClapEvents, TypesAndRecordSizesAreTheSheets) {
  // Holds the type values met so far in this run of the list.
  std::set<uint16_t> seen;
  for (const EventCase& c : eventCases()) {
    SCOPED_TRACE(c.typeName);
    // For the first row this gives "0", "CLAP_EVENT_NOTE_ON", "clap_event_note" and "40".
    const auto row = cells(c.quote);
    // Fatal, because the lines after it index the row up to 3 without another check.
    ASSERT_EQ(row.size(), 4u) << c.quote;
    EXPECT_EQ(row[1], c.typeName);
    EXPECT_EQ(row[2], c.recordName);
    // Compares as text, so the sheet's cell must be plain decimal without leading zeros; a
    // hexadecimal cell would count as different even if the value were equal.
    EXPECT_EQ(std::to_string(c.type), row[0]);
    // recordSize comes from sizeof, so a change to a record shows up here as well as in the layout
    // test, next to the event types that carry it.
    EXPECT_EQ(std::to_string(c.recordSize), row[3]);
    // insert reports false in second when the value was already present. The row checks alone
    // would let two entries through that both quote the same number.
    EXPECT_TRUE(seen.insert(c.type).second) << "type value used twice";
  }
}

// Events are copied as header.size bytes, so every record must be plain
// data; the same holds for everything else that crosses the boundary.
template <class... T>
constexpr bool kAllPlainData = ((std::is_standard_layout_v<T> &&
                                 std::is_trivially_copyable_v<T>)&&...);
// Trivially copyable is what allows a record to be duplicated by copying its bytes, and standard
// layout guarantees that the first member shares the record's address. The fold expression asks
// for both on each listed type, so a virtual function or a std::string member in one of them stops
// the build.
static_assert(
    kAllPlainData<clap_event_header, clap_event_note, clap_event_note_expression,
                  clap_event_param_value, clap_event_param_mod, clap_event_param_gesture,
                  clap_event_transport, clap_event_midi, clap_event_midi_sysex, clap_event_midi2>);
// The same demand for the other structs whose memory is shared with the host. The list is kept by
// hand, so a new struct is held to the rule once it is added here.
static_assert(
    kAllPlainData<clap_version, clap_plugin_entry, clap_plugin_factory, clap_plugin_descriptor,
                  clap_plugin, clap_host, clap_process, clap_audio_buffer, clap_input_events,
                  clap_output_events, clap_istream, clap_ostream, clap_audio_port_info,
                  clap_audio_ports_config, clap_note_port_info, clap_param_info, clap_window,
                  clap_gui_resize_hints, clap_note_name, clap_voice_info, clap_color,
                  clap_universal_plugin_id>);

// A slot accepts only functions that cannot throw, and calling through it is
// known not to throw: the boundary's firewall is in the type.
static_assert(
    std::is_assignable_v<decltype(clap_plugin::init)&, bool (*)(const clap_plugin*) noexcept>);
// This is the half that gives the rule its force. Since C++17 noexcept belongs to the function
// type: a noexcept function converts to a plain pointer, but a plain one does not convert to a
// noexcept slot. If the declaration of init lost its noexcept, the assignment would become legal
// and this line would stop the build.
static_assert(!std::is_assignable_v<decltype(clap_plugin::init)&, bool (*)(const clap_plugin*)>);
// The host's tables are held to the same rule as the plug-in's. The reference in the first operand
// makes it an lvalue, which is what an assignment to a slot needs.
static_assert(!std::is_assignable_v<decltype(clap_host_log::log)&,
                                    void (*)(const clap_host*, clap_log_severity, const char*)>);
// Asks three things at once: that the slot takes these arguments, that its result converts to
// clap_process_status, and that none of this can throw. Code that calls through the slot from a
// noexcept function depends on the last one.
static_assert(std::is_nothrow_invocable_r_v<clap_process_status, decltype(clap_plugin::process),
                                            const clap_plugin*, const clap_process*>);
// The entry's init takes nothing but the path, with no object pointer in front, unlike the slots
// in clap_plugin.
static_assert(std::is_nothrow_invocable_r_v<bool, decltype(clap_plugin_entry::init), const char*>);

// ---- Constants ----

struct ConstantCase {
  const char* name;
  // One type wide enough for each constant listed, from flags of a few bits to 0xFFFFFFFF and
  // 2147483648, and the same type that wholeNumbers returns, so the comparison needs no
  // conversion.
  uint64_t value;
  const char* anchor;
  const char* quote;  // the sheet's words for the value, the value last
};

// The cast brings constants of different integer types to one type. A negative constant would wrap
// to a huge value and could not match, as wholeNumbers has no signs; the listed values are all
// zero or above.
#define CONSTANT(name, anchor, quote) \
  ConstantCase { #name, static_cast < uint64_t>(name), anchor, quote }

// The anchors from here on are pieces of the sheet's text, matched letter by letter, dashes and
// punctuation included. block() takes the first whole-word occurrence, so each one must be long
// enough to lead to its own section and not to an earlier mention.
constexpr char kBasicAnchor[] = "## 1. Basic types and constants";
// Starts in the middle of a table, at one row. The quotes that use it give the three parts of the
// version separately, each with its own number last.
constexpr char kVersionAnchor[] = "| Version of these headers |";
constexpr char kHeaderAnchor[] = "### 11.1 clap_event_header — size 16, align 4";
constexpr char kExpressionAnchor[] = "### 11.4 Note expression IDs (int32)";
constexpr char kTransportAnchor[] = "Transport flags:";
constexpr char kStatusAnchor[] = "### 10.3 Process status";
constexpr char kPortFlagsAnchor[] = "Port flags:";
constexpr char kPortsRescanAnchor[] = "Rescan flags (host table):";
constexpr char kDialectsAnchor[] = "Dialects:";
constexpr char kNotePortsAnchor[] = "Host table clap_host_note_ports";
// Ends with the colon that introduces the flag table, so the block skips any blank lines after it
// and takes in the table rows.
constexpr char kParamFlagsAnchor[] = "Parameter flags (uint32):";
constexpr char kParamRescanAnchor[] = "Rescan flags: VALUES";
constexpr char kParamClearAnchor[] = "Clear flags:";
constexpr char kStateContextAnchor[] = "state-context — plug-in table";
constexpr char kRenderAnchor[] = "Plug-in table clap_plugin_render";
constexpr char kFdFlagsAnchor[] = "Flags (uint32): READ";
constexpr char kLogAnchor[] = "clap_host_log — size 8";
constexpr char kPresetAnchor[] = "Location kinds:";
// The same words as the anchor of the clap_voice_info record, so the flag is looked up in the
// section that also gives that struct's layout.
constexpr char kVoiceInfoAnchor[] = "clap_voice_info — size 16, align 8";

// Short quotes are enough because the anchor narrows the search first: "ALL 8" belongs to the
// parameter rescan flags and "ALL 1" to the clear flags, and each is looked for only in its own
// section. Where words are close, whole-word matching keeps them apart: "MIDI 2" is not found in
// "MIDI2 8".
const std::vector<ConstantCase>& constantCases() {
  // The number meant must be the last one in each quote. "UINT32_MAX = 0xFFFFFFFF" gives just the
  // hexadecimal value, as the 32 is part of a word, and "**0 = CLAP_CORE_EVENT_SPACE_ID**" gives 0
  // because an asterisk does not glue to a digit.
  static const std::vector<ConstantCase> kCases = {
      CONSTANT(CLAP_INVALID_ID, kBasicAnchor, "| CLAP_INVALID_ID | UINT32_MAX = 0xFFFFFFFF |"),
      CONSTANT(CLAP_NAME_SIZE, kBasicAnchor, "| CLAP_NAME_SIZE | 256 |"),
      CONSTANT(CLAP_PATH_SIZE, kBasicAnchor, "| CLAP_PATH_SIZE | 1024 |"),
      CONSTANT(CLAP_BEATTIME_FACTOR, kBasicAnchor, "CLAP_BEATTIME_FACTOR = 2147483648"),
      CONSTANT(CLAP_SECTIME_FACTOR, kBasicAnchor, "CLAP_SECTIME_FACTOR = 2147483648"),
      CONSTANT(CLAP_TIMESTAMP_UNKNOWN, kBasicAnchor, "0 = unknown (CLAP_TIMESTAMP_UNKNOWN)"),
      CONSTANT(CLAP_VERSION_MAJOR, kVersionAnchor, "CLAP_VERSION_MAJOR 1"),
      CONSTANT(CLAP_VERSION_MINOR, kVersionAnchor, "MINOR 2"),
      CONSTANT(CLAP_VERSION_REVISION, kVersionAnchor, "REVISION 10"),
      CONSTANT(CLAP_CORE_EVENT_SPACE_ID, kHeaderAnchor, "**0 = CLAP_CORE_EVENT_SPACE_ID**"),
      CONSTANT(CLAP_EVENT_IS_LIVE, kHeaderAnchor, "CLAP_EVENT_IS_LIVE = 1"),
      CONSTANT(CLAP_EVENT_DONT_RECORD, kHeaderAnchor, "CLAP_EVENT_DONT_RECORD = 2"),
      CONSTANT(CLAP_NOTE_EXPRESSION_VOLUME, kExpressionAnchor, "| 0 | VOLUME |"),
      CONSTANT(CLAP_NOTE_EXPRESSION_PAN, kExpressionAnchor, "| 1 | PAN |"),
      CONSTANT(CLAP_NOTE_EXPRESSION_TUNING, kExpressionAnchor, "| 2 | TUNING |"),
      CONSTANT(CLAP_NOTE_EXPRESSION_VIBRATO, kExpressionAnchor, "| 3 | VIBRATO |"),
      CONSTANT(CLAP_NOTE_EXPRESSION_EXPRESSION, kExpressionAnchor, "| 4 | EXPRESSION |"),
      CONSTANT(CLAP_NOTE_EXPRESSION_BRIGHTNESS, kExpressionAnchor, "| 5 | BRIGHTNESS |"),
      CONSTANT(CLAP_NOTE_EXPRESSION_PRESSURE, kExpressionAnchor, "| 6 | PRESSURE |"),
      CONSTANT(CLAP_TRANSPORT_HAS_TEMPO, kTransportAnchor, "HAS_TEMPO 1"),
      CONSTANT(CLAP_TRANSPORT_HAS_BEATS_TIMELINE, kTransportAnchor, "HAS_BEATS_TIMELINE 2"),
      CONSTANT(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE, kTransportAnchor, "HAS_SECONDS_TIMELINE 4"),
      CONSTANT(CLAP_TRANSPORT_HAS_TIME_SIGNATURE, kTransportAnchor, "HAS_TIME_SIGNATURE 8"),
      CONSTANT(CLAP_TRANSPORT_IS_PLAYING, kTransportAnchor, "IS_PLAYING 16"),
      CONSTANT(CLAP_TRANSPORT_IS_RECORDING, kTransportAnchor, "IS_RECORDING 32"),
      CONSTANT(CLAP_TRANSPORT_IS_LOOP_ACTIVE, kTransportAnchor, "IS_LOOP_ACTIVE 64"),
      CONSTANT(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL, kTransportAnchor, "IS_WITHIN_PRE_ROLL 128"),
      CONSTANT(CLAP_PROCESS_ERROR, kStatusAnchor, "| 0 | CLAP_PROCESS_ERROR |"),
      CONSTANT(CLAP_PROCESS_CONTINUE, kStatusAnchor, "| 1 | CLAP_PROCESS_CONTINUE |"),
      CONSTANT(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, kStatusAnchor,
               "| 2 | CLAP_PROCESS_CONTINUE_IF_NOT_QUIET |"),
      CONSTANT(CLAP_PROCESS_TAIL, kStatusAnchor, "| 3 | CLAP_PROCESS_TAIL |"),
      CONSTANT(CLAP_PROCESS_SLEEP, kStatusAnchor, "| 4 | CLAP_PROCESS_SLEEP |"),
      CONSTANT(CLAP_AUDIO_PORT_IS_MAIN, kPortFlagsAnchor, "IS_MAIN 1"),
      CONSTANT(CLAP_AUDIO_PORT_SUPPORTS_64BITS, kPortFlagsAnchor, "SUPPORTS_64BITS 2"),
      CONSTANT(CLAP_AUDIO_PORT_PREFERS_64BITS, kPortFlagsAnchor, "PREFERS_64BITS 4"),
      CONSTANT(CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE, kPortFlagsAnchor,
               "REQUIRES_COMMON_SAMPLE_SIZE 8"),
      CONSTANT(CLAP_AUDIO_PORTS_RESCAN_NAMES, kPortsRescanAnchor, "NAMES 1"),
      CONSTANT(CLAP_AUDIO_PORTS_RESCAN_FLAGS, kPortsRescanAnchor, "FLAGS 2"),
      CONSTANT(CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT, kPortsRescanAnchor, "CHANNEL_COUNT 4"),
      CONSTANT(CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE, kPortsRescanAnchor, "PORT_TYPE 8"),
      CONSTANT(CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR, kPortsRescanAnchor, "IN_PLACE_PAIR 16"),
      CONSTANT(CLAP_AUDIO_PORTS_RESCAN_LIST, kPortsRescanAnchor, "LIST 32"),
      CONSTANT(CLAP_NOTE_DIALECT_CLAP, kDialectsAnchor, "CLAP 1"),
      CONSTANT(CLAP_NOTE_DIALECT_MIDI, kDialectsAnchor, "MIDI 2"),
      CONSTANT(CLAP_NOTE_DIALECT_MIDI_MPE, kDialectsAnchor, "MIDI_MPE 4"),
      CONSTANT(CLAP_NOTE_DIALECT_MIDI2, kDialectsAnchor, "MIDI2 8"),
      CONSTANT(CLAP_NOTE_PORTS_RESCAN_ALL, kNotePortsAnchor, "ALL 1"),
      CONSTANT(CLAP_NOTE_PORTS_RESCAN_NAMES, kNotePortsAnchor, "NAMES 2"),
      CONSTANT(CLAP_PARAM_IS_STEPPED, kParamFlagsAnchor, "| 0x1 | IS_STEPPED |"),
      CONSTANT(CLAP_PARAM_IS_PERIODIC, kParamFlagsAnchor, "| 0x2 | IS_PERIODIC |"),
      CONSTANT(CLAP_PARAM_IS_HIDDEN, kParamFlagsAnchor, "| 0x4 | IS_HIDDEN |"),
      CONSTANT(CLAP_PARAM_IS_READONLY, kParamFlagsAnchor, "| 0x8 | IS_READONLY |"),
      CONSTANT(CLAP_PARAM_IS_BYPASS, kParamFlagsAnchor, "| 0x10 | IS_BYPASS |"),
      CONSTANT(CLAP_PARAM_IS_AUTOMATABLE, kParamFlagsAnchor, "| 0x20 | IS_AUTOMATABLE |"),
      CONSTANT(CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID, kParamFlagsAnchor,
               "| 0x40 | IS_AUTOMATABLE_PER_NOTE_ID |"),
      CONSTANT(CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, kParamFlagsAnchor,
               "| 0x80 | IS_AUTOMATABLE_PER_KEY |"),
      CONSTANT(CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL, kParamFlagsAnchor,
               "| 0x100 | IS_AUTOMATABLE_PER_CHANNEL |"),
      CONSTANT(CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, kParamFlagsAnchor,
               "| 0x200 | IS_AUTOMATABLE_PER_PORT |"),
      CONSTANT(CLAP_PARAM_IS_MODULATABLE, kParamFlagsAnchor, "| 0x400 | IS_MODULATABLE |"),
      CONSTANT(CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, kParamFlagsAnchor,
               "| 0x800 | IS_MODULATABLE_PER_NOTE_ID |"),
      CONSTANT(CLAP_PARAM_IS_MODULATABLE_PER_KEY, kParamFlagsAnchor,
               "| 0x1000 | IS_MODULATABLE_PER_KEY |"),
      CONSTANT(CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, kParamFlagsAnchor,
               "| 0x2000 | IS_MODULATABLE_PER_CHANNEL |"),
      CONSTANT(CLAP_PARAM_IS_MODULATABLE_PER_PORT, kParamFlagsAnchor,
               "| 0x4000 | IS_MODULATABLE_PER_PORT |"),
      CONSTANT(CLAP_PARAM_REQUIRES_PROCESS, kParamFlagsAnchor, "| 0x8000 | REQUIRES_PROCESS |"),
      CONSTANT(CLAP_PARAM_IS_ENUM, kParamFlagsAnchor, "| 0x10000 | IS_ENUM |"),
      CONSTANT(CLAP_PARAM_RESCAN_VALUES, kParamRescanAnchor, "VALUES 1"),
      CONSTANT(CLAP_PARAM_RESCAN_TEXT, kParamRescanAnchor, "TEXT 2"),
      CONSTANT(CLAP_PARAM_RESCAN_INFO, kParamRescanAnchor, "INFO 4"),
      CONSTANT(CLAP_PARAM_RESCAN_ALL, kParamRescanAnchor, "ALL 8"),
      CONSTANT(CLAP_PARAM_CLEAR_ALL, kParamClearAnchor, "ALL 1"),
      CONSTANT(CLAP_PARAM_CLEAR_AUTOMATIONS, kParamClearAnchor, "AUTOMATIONS 2"),
      CONSTANT(CLAP_PARAM_CLEAR_MODULATIONS, kParamClearAnchor, "MODULATIONS 4"),
      CONSTANT(CLAP_STATE_CONTEXT_FOR_PRESET, kStateContextAnchor, "FOR_PRESET 1"),
      CONSTANT(CLAP_STATE_CONTEXT_FOR_DUPLICATE, kStateContextAnchor, "FOR_DUPLICATE 2"),
      CONSTANT(CLAP_STATE_CONTEXT_FOR_PROJECT, kStateContextAnchor, "FOR_PROJECT 3"),
      CONSTANT(CLAP_RENDER_REALTIME, kRenderAnchor, "REALTIME 0"),
      CONSTANT(CLAP_RENDER_OFFLINE, kRenderAnchor, "OFFLINE 1"),
      CONSTANT(CLAP_POSIX_FD_READ, kFdFlagsAnchor, "READ 1"),
      CONSTANT(CLAP_POSIX_FD_WRITE, kFdFlagsAnchor, "WRITE 2"),
      CONSTANT(CLAP_POSIX_FD_ERROR, kFdFlagsAnchor, "ERROR 4"),
      CONSTANT(CLAP_LOG_DEBUG, kLogAnchor, "DEBUG 0"),
      CONSTANT(CLAP_LOG_INFO, kLogAnchor, "INFO 1"),
      CONSTANT(CLAP_LOG_WARNING, kLogAnchor, "WARNING 2"),
      CONSTANT(CLAP_LOG_ERROR, kLogAnchor, "ERROR 3"),
      CONSTANT(CLAP_LOG_FATAL, kLogAnchor, "FATAL 4"),
      CONSTANT(CLAP_LOG_HOST_MISBEHAVING, kLogAnchor, "HOST_MISBEHAVING 5"),
      CONSTANT(CLAP_LOG_PLUGIN_MISBEHAVING, kLogAnchor, "PLUGIN_MISBEHAVING 6"),
      CONSTANT(CLAP_PRESET_DISCOVERY_LOCATION_FILE, kPresetAnchor, "FILE 0"),
      CONSTANT(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, kPresetAnchor, "PLUGIN 1"),
      CONSTANT(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, kPresetAnchor, "IS_FACTORY_CONTENT 1"),
      CONSTANT(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, kPresetAnchor, "IS_USER_CONTENT 2"),
      CONSTANT(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, kPresetAnchor, "IS_DEMO_CONTENT 4"),
      CONSTANT(CLAP_PRESET_DISCOVERY_IS_FAVORITE, kPresetAnchor, "IS_FAVORITE 8"),
      CONSTANT(CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES, kVoiceInfoAnchor,
               "SUPPORTS_OVERLAPPING_NOTES 1"),
  };
  return kCases;
}

#undef CONSTANT

TEST(ClapConstants, ValuesAreTheSheets) {
  for (const ConstantCase& c : constantCases()) {
    SCOPED_TRACE(c.name);
    // Uses the plain list and not quotedNumber, since constants have no '@' form: the value is
    // simply the last number in the quote.
    const auto numbers = wholeNumbers(c.quote);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(numbers.empty()) << c.quote;
    EXPECT_EQ(c.value, numbers.back());
  }
}

// Every bit set of a flag family is a single bit, and no two members share it.
TEST(ClapConstants, FlagFamiliesAreDistinctSingleBits) {
  // Lists only constants that are meant to be combined with a bitwise or. Enumerations do not
  // belong here: the note expressions count 0, 1, 2, 3 and so on, and 0 and 3 would both fail the
  // checks below.
  const struct {
    const char* family;
    // uint64_t holds the flags of each family, whatever integer type the headers give them.
    std::vector<uint64_t> flags;
  } families[] = {
      {"event flags", {CLAP_EVENT_IS_LIVE, CLAP_EVENT_DONT_RECORD}},
      {"transport",
       {CLAP_TRANSPORT_HAS_TEMPO, CLAP_TRANSPORT_HAS_BEATS_TIMELINE,
        CLAP_TRANSPORT_HAS_SECONDS_TIMELINE, CLAP_TRANSPORT_HAS_TIME_SIGNATURE,
        CLAP_TRANSPORT_IS_PLAYING, CLAP_TRANSPORT_IS_RECORDING, CLAP_TRANSPORT_IS_LOOP_ACTIVE,
        CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL}},
      {"audio port",
       {CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_SUPPORTS_64BITS, CLAP_AUDIO_PORT_PREFERS_64BITS,
        CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE}},
      {"audio ports rescan",
       {CLAP_AUDIO_PORTS_RESCAN_NAMES, CLAP_AUDIO_PORTS_RESCAN_FLAGS,
        CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT, CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE,
        CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR, CLAP_AUDIO_PORTS_RESCAN_LIST}},
      {"note dialects",
       {CLAP_NOTE_DIALECT_CLAP, CLAP_NOTE_DIALECT_MIDI, CLAP_NOTE_DIALECT_MIDI_MPE,
        CLAP_NOTE_DIALECT_MIDI2}},
      {"param info",
       {CLAP_PARAM_IS_STEPPED, CLAP_PARAM_IS_PERIODIC, CLAP_PARAM_IS_HIDDEN, CLAP_PARAM_IS_READONLY,
        CLAP_PARAM_IS_BYPASS, CLAP_PARAM_IS_AUTOMATABLE, CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID,
        CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL,
        CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, CLAP_PARAM_IS_MODULATABLE,
        CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, CLAP_PARAM_IS_MODULATABLE_PER_KEY,
        CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, CLAP_PARAM_IS_MODULATABLE_PER_PORT,
        CLAP_PARAM_REQUIRES_PROCESS, CLAP_PARAM_IS_ENUM}},
      {"param rescan",
       {CLAP_PARAM_RESCAN_VALUES, CLAP_PARAM_RESCAN_TEXT, CLAP_PARAM_RESCAN_INFO,
        CLAP_PARAM_RESCAN_ALL}},
      {"param clear",
       {CLAP_PARAM_CLEAR_ALL, CLAP_PARAM_CLEAR_AUTOMATIONS, CLAP_PARAM_CLEAR_MODULATIONS}},
      {"posix fd", {CLAP_POSIX_FD_READ, CLAP_POSIX_FD_WRITE, CLAP_POSIX_FD_ERROR}},
      {"preset",
       {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT,
        CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, CLAP_PRESET_DISCOVERY_IS_FAVORITE}},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.family);
    // The union of the flags already seen, started afresh for each family, since different
    // families may well use the same bits.
    uint64_t all = 0;
    for (uint64_t flag : f.flags) {
      // Zero needs a check of its own: 0 & (0 - 1) is 0, so it would slip through the single-bit
      // test below, and it never overlaps with anything either.
      EXPECT_NE(flag, 0u);
      // Subtracting one clears the lowest set bit and sets the bits under it, so the result is
      // zero only if no other bit was set. For 8 it is 8 & 7 = 0; for 6 it is 6 & 5 = 4, which
      // fails.
      EXPECT_EQ(flag & (flag - 1), 0u) << flag << " is not a single bit";
      // After 1, 2 and 4 the union is 7; a further 4 would give 7 & 4 = 4 and be reported, while 8
      // gives 0 and passes.
      EXPECT_EQ(all & flag, 0u) << flag << " used twice";
      all |= flag;
    }
  }
}

TEST(ClapVersion, OursAndTheCompatibilityRule) {
  // Written as literals on purpose of comparison with the struct CLAP_VERSION, while the table of
  // constants checks the three separate macros. A move to another CLAP release has to change these
  // lines too.
  EXPECT_EQ(CLAP_VERSION.major, 1u);
  EXPECT_EQ(CLAP_VERSION.minor, 2u);
  EXPECT_EQ(CLAP_VERSION.revision, 10u);
  // Covers both sides of the rule and its edges: a major of 0 is refused however high the other
  // parts are, as 0.99.99 shows, and from 1.0.0 on any version passes, whether its minor is above
  // ours or its major is 2.
  const struct {
    clap_version v;
    bool compatible;
  } cases[] = {
      {{0, 0, 0}, false}, {{0, 99, 99}, false}, {{1, 0, 0}, true},
      {{1, 2, 10}, true}, {{1, 99, 0}, true},   {{2, 0, 0}, true},
  };
  for (const auto& c : cases) {
    // The streamed version is needed in the message because the table entries have no names.
    EXPECT_EQ(clap_version_is_compatible(c.v), c.compatible)
        << c.v.major << "." << c.v.minor << "." << c.v.revision;
  }
  // Forces the function to be usable in constant expressions, in addition to returning true for
  // our own version; a rewrite that can only run at run time would not compile here.
  static_assert(clap_version_is_compatible(CLAP_VERSION));
}

// ---- Identifier strings ----

struct IdCase {
  const char* name;
  // The text as the headers declare it, reached through a pointer that ends at the first NUL;
  // valueSize beside it covers what a pointer cannot show.
  const char* value;
  // Taken with sizeof in the place where the array type is still visible, because it is lost once
  // the constant is stored as a pointer.
  size_t valueSize;  // sizeof the constant's array
  const char* anchor;
  const char* quote;
  char delim;    // what encloses identifiers in the quote: ` or "
  size_t index;  // which enclosed text of the quote is this identifier
};

// name must be a real character array: with a pointer constant, sizeof would give the size of the
// pointer and the length check would fail. The delimiter is fixed to a backtick, so entries quoted
// in another way are written out as a full IdCase.
#define ID(name, anchor, quote, index) \
  IdCase { #name, name, sizeof name, anchor, quote, '`', index }

// A table row that holds the name of the exported symbol. The quote used with it has one backtick
// pair, so its index is 0.
constexpr char kEntryAnchor[] = "| Exported symbol |";
constexpr char kFactoriesAnchor[] = "| Factory ID string | Table | Status |";
// The header row of the extension table, which makes the block run through all the rows under it.
// The first column gives the short name without backticks, so in a row the stable ID is always the
// quoted text with index 0 and a compatibility ID has index 1.
constexpr char kExtensionsAnchor[] =
    "| Extension | Stable ID | Compat ID(s) still in use (same table) |";
constexpr char kFeaturesAnchor[] = "Standard feature strings";
constexpr char kWindowApiAnchor[] = "Window API strings:";
constexpr char kPortInfoAnchor[] = "clap_audio_port_info — size 288, align 8";

// One row serves several constants, each picking its word by index: `instrument` is 0 and
// `analyzer` is 4. The tool name in brackets has no backticks, so it is not counted.
constexpr char kMainCategories[] =
    "| Main category (clap-validator requires at least one) | `instrument`, `audio-effect`, "
    "`note-effect`, `note-detector`, `analyzer` |";
// The remark "(single drum)" lies between two pairs and is skipped, so `drum` is 2 and
// `drum-machine` is 3.
constexpr char kInstrumentFeatures[] =
    "| Instrument sub-categories | `synthesizer`, `sampler`, `drum` (single drum), `drum-machine` "
    "|";
// Holds 26 words, with indexes 0 for `filter` to 25 for `mastering`. A word added in the middle
// shifts the index of each one after it, and the entries in idCases have to follow.
constexpr char kEffectFeatures[] =
    "| Effect sub-categories | `filter`, `phaser`, `equalizer`, `de-esser`, `phase-vocoder`, "
    "`granular`, `frequency-shifter`, `pitch-shifter`, `distortion`, `transient-shaper`, "
    "`compressor`, `expander`, `gate`, `limiter`, `flanger`, `chorus`, `delay`, `reverb`, "
    "`tremolo`, `glitch`, `utility`, `pitch-correction`, `restoration`, `multi-effects`, `mixing`, "
    "`mastering` |";
// The same four words as kPortTypes below, but in backticks and from another section: here they
// are features of a plug-in, there they are types of a port.
constexpr char kAudioFeatures[] =
    "| Audio capabilities | `mono`, `stereo`, `surround`, `ambisonic` |";
// Runs on to the last name because the five identifiers are spread over one sentence. The remarks
// in brackets have no backticks and so do not disturb the indexes 0 to 4. In the sheet this has to
// be a single line, since the pieces are joined here without a newline.
constexpr char kWindowApis[] =
    "Window API strings: `x11` (physical pixels; embedding by XEmbed-style reparenting), `wayland` "
    "(physical pixels; embedding not supported — floating only), `win32` (physical), `cocoa` and "
    "`uikit`";
// The sheet writes these in double quotes, so their entries give '"' as the delimiter. With a
// backtick, delimited would find nothing.
constexpr char kPortTypes[] = "\"mono\", \"stereo\", \"surround\", \"ambisonic\"";

// Each entry joins a header constant to a word in a quote by position. Where an extension has both
// a stable and a compatibility ID, two entries share one row and differ only in the index, so
// swapping the two constants in the headers makes both fail. Some quotes stop in the middle of a
// row, which is fine as long as their backticks are paired.
const std::vector<IdCase>& idCases() {
  static const std::vector<IdCase> kCases = {
      ID(CLAP_ENTRY_SYMBOL, kEntryAnchor, "`clap_entry`: a **data object**", 0),
      ID(CLAP_PLUGIN_FACTORY_ID, kFactoriesAnchor,
         "| `clap.plugin-factory` | clap_plugin_factory | stable; the one every plug-in provides |",
         0),
      ID(CLAP_PRESET_DISCOVERY_FACTORY_ID, kFactoriesAnchor,
         "| `clap.preset-discovery-factory/2` | clap_preset_discovery_factory |", 0),
      ID(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT, kFactoriesAnchor,
         "| `clap.preset-discovery-factory/draft-2` | same table |", 0),
      ID(CLAP_PLUGIN_INVALIDATION_FACTORY_ID, kFactoriesAnchor,
         "| `clap.plugin-invalidation-factory/1` | (draft)", 0),
      ID(CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID, kFactoriesAnchor,
         "| `clap.plugin-state-converter-factory/1` | (draft)", 0),
      ID(CLAP_EXT_AUDIO_PORTS, kExtensionsAnchor, "| audio-ports | `clap.audio-ports` | — |", 0),
      ID(CLAP_EXT_AUDIO_PORTS_CONFIG, kExtensionsAnchor,
         "| audio-ports-config | `clap.audio-ports-config` | — |", 0),
      ID(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO, kExtensionsAnchor,
         "| audio-ports-config-info | `clap.audio-ports-config-info/1` | "
         "`clap.audio-ports-config-info/draft-0` |",
         0),
      ID(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT, kExtensionsAnchor,
         "| audio-ports-config-info | `clap.audio-ports-config-info/1` | "
         "`clap.audio-ports-config-info/draft-0` |",
         1),
      ID(CLAP_EXT_AUDIO_PORTS_ACTIVATION, kExtensionsAnchor,
         "| audio-ports-activation | `clap.audio-ports-activation/2` | "
         "`clap.audio-ports-activation/draft-2` |",
         0),
      ID(CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT, kExtensionsAnchor,
         "| audio-ports-activation | `clap.audio-ports-activation/2` | "
         "`clap.audio-ports-activation/draft-2` |",
         1),
      ID(CLAP_EXT_NOTE_PORTS, kExtensionsAnchor, "| note-ports | `clap.note-ports` | — |", 0),
      ID(CLAP_EXT_NOTE_NAME, kExtensionsAnchor, "| note-name | `clap.note-name` | — |", 0),
      ID(CLAP_EXT_PARAMS, kExtensionsAnchor, "| params | `clap.params` | — |", 0),
      ID(CLAP_EXT_STATE, kExtensionsAnchor, "| state | `clap.state` | — |", 0),
      ID(CLAP_EXT_STATE_CONTEXT, kExtensionsAnchor,
         "| state-context | `clap.state-context/2` | — |", 0),
      ID(CLAP_EXT_LATENCY, kExtensionsAnchor, "| latency | `clap.latency` | — |", 0),
      ID(CLAP_EXT_TAIL, kExtensionsAnchor, "| tail | `clap.tail` | — |", 0),
      ID(CLAP_EXT_RENDER, kExtensionsAnchor, "| render | `clap.render` | — |", 0),
      ID(CLAP_EXT_GUI, kExtensionsAnchor, "| gui | `clap.gui` | — |", 0),
      ID(CLAP_EXT_TIMER_SUPPORT, kExtensionsAnchor, "| timer-support | `clap.timer-support` | — |",
         0),
      ID(CLAP_EXT_POSIX_FD_SUPPORT, kExtensionsAnchor,
         "| posix-fd-support | `clap.posix-fd-support` | — |", 0),
      ID(CLAP_EXT_THREAD_CHECK, kExtensionsAnchor, "| thread-check | `clap.thread-check` | — |", 0),
      ID(CLAP_EXT_THREAD_POOL, kExtensionsAnchor, "| thread-pool | `clap.thread-pool` | — |", 0),
      ID(CLAP_EXT_LOG, kExtensionsAnchor, "| log | `clap.log` | — |", 0),
      ID(CLAP_EXT_EVENT_REGISTRY, kExtensionsAnchor,
         "| event-registry | `clap.event-registry` | — |", 0),
      ID(CLAP_EXT_VOICE_INFO, kExtensionsAnchor, "| voice-info | `clap.voice-info` | — |", 0),
      ID(CLAP_EXT_PRESET_LOAD, kExtensionsAnchor,
         "| preset-load | `clap.preset-load/2` | `clap.preset-load.draft/2` |", 0),
      ID(CLAP_EXT_PRESET_LOAD_COMPAT, kExtensionsAnchor,
         "| preset-load | `clap.preset-load/2` | `clap.preset-load.draft/2` |", 1),
      ID(CLAP_PLUGIN_FEATURE_INSTRUMENT, kFeaturesAnchor, kMainCategories, 0),
      ID(CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, kFeaturesAnchor, kMainCategories, 1),
      ID(CLAP_PLUGIN_FEATURE_NOTE_EFFECT, kFeaturesAnchor, kMainCategories, 2),
      ID(CLAP_PLUGIN_FEATURE_NOTE_DETECTOR, kFeaturesAnchor, kMainCategories, 3),
      ID(CLAP_PLUGIN_FEATURE_ANALYZER, kFeaturesAnchor, kMainCategories, 4),
      ID(CLAP_PLUGIN_FEATURE_SYNTHESIZER, kFeaturesAnchor, kInstrumentFeatures, 0),
      ID(CLAP_PLUGIN_FEATURE_SAMPLER, kFeaturesAnchor, kInstrumentFeatures, 1),
      ID(CLAP_PLUGIN_FEATURE_DRUM, kFeaturesAnchor, kInstrumentFeatures, 2),
      ID(CLAP_PLUGIN_FEATURE_DRUM_MACHINE, kFeaturesAnchor, kInstrumentFeatures, 3),
      ID(CLAP_PLUGIN_FEATURE_FILTER, kFeaturesAnchor, kEffectFeatures, 0),
      ID(CLAP_PLUGIN_FEATURE_PHASER, kFeaturesAnchor, kEffectFeatures, 1),
      ID(CLAP_PLUGIN_FEATURE_EQUALIZER, kFeaturesAnchor, kEffectFeatures, 2),
      ID(CLAP_PLUGIN_FEATURE_DEESSER, kFeaturesAnchor, kEffectFeatures, 3),
      ID(CLAP_PLUGIN_FEATURE_PHASE_VOCODER, kFeaturesAnchor, kEffectFeatures, 4),
      ID(CLAP_PLUGIN_FEATURE_GRANULAR, kFeaturesAnchor, kEffectFeatures, 5),
      ID(CLAP_PLUGIN_FEATURE_FREQUENCY_SHIFTER, kFeaturesAnchor, kEffectFeatures, 6),
      ID(CLAP_PLUGIN_FEATURE_PITCH_SHIFTER, kFeaturesAnchor, kEffectFeatures, 7),
      ID(CLAP_PLUGIN_FEATURE_DISTORTION, kFeaturesAnchor, kEffectFeatures, 8),
      ID(CLAP_PLUGIN_FEATURE_TRANSIENT_SHAPER, kFeaturesAnchor, kEffectFeatures, 9),
      ID(CLAP_PLUGIN_FEATURE_COMPRESSOR, kFeaturesAnchor, kEffectFeatures, 10),
      ID(CLAP_PLUGIN_FEATURE_EXPANDER, kFeaturesAnchor, kEffectFeatures, 11),
      ID(CLAP_PLUGIN_FEATURE_GATE, kFeaturesAnchor, kEffectFeatures, 12),
      ID(CLAP_PLUGIN_FEATURE_LIMITER, kFeaturesAnchor, kEffectFeatures, 13),
      ID(CLAP_PLUGIN_FEATURE_FLANGER, kFeaturesAnchor, kEffectFeatures, 14),
      ID(CLAP_PLUGIN_FEATURE_CHORUS, kFeaturesAnchor, kEffectFeatures, 15),
      ID(CLAP_PLUGIN_FEATURE_DELAY, kFeaturesAnchor, kEffectFeatures, 16),
      ID(CLAP_PLUGIN_FEATURE_REVERB, kFeaturesAnchor, kEffectFeatures, 17),
      ID(CLAP_PLUGIN_FEATURE_TREMOLO, kFeaturesAnchor, kEffectFeatures, 18),
      ID(CLAP_PLUGIN_FEATURE_GLITCH, kFeaturesAnchor, kEffectFeatures, 19),
      ID(CLAP_PLUGIN_FEATURE_UTILITY, kFeaturesAnchor, kEffectFeatures, 20),
      ID(CLAP_PLUGIN_FEATURE_PITCH_CORRECTION, kFeaturesAnchor, kEffectFeatures, 21),
      ID(CLAP_PLUGIN_FEATURE_RESTORATION, kFeaturesAnchor, kEffectFeatures, 22),
      ID(CLAP_PLUGIN_FEATURE_MULTI_EFFECTS, kFeaturesAnchor, kEffectFeatures, 23),
      ID(CLAP_PLUGIN_FEATURE_MIXING, kFeaturesAnchor, kEffectFeatures, 24),
      ID(CLAP_PLUGIN_FEATURE_MASTERING, kFeaturesAnchor, kEffectFeatures, 25),
      ID(CLAP_PLUGIN_FEATURE_MONO, kFeaturesAnchor, kAudioFeatures, 0),
      ID(CLAP_PLUGIN_FEATURE_STEREO, kFeaturesAnchor, kAudioFeatures, 1),
      ID(CLAP_PLUGIN_FEATURE_SURROUND, kFeaturesAnchor, kAudioFeatures, 2),
      ID(CLAP_PLUGIN_FEATURE_AMBISONIC, kFeaturesAnchor, kAudioFeatures, 3),
      ID(CLAP_WINDOW_API_X11, kWindowApiAnchor, kWindowApis, 0),
      ID(CLAP_WINDOW_API_WAYLAND, kWindowApiAnchor, kWindowApis, 1),
      ID(CLAP_WINDOW_API_WIN32, kWindowApiAnchor, kWindowApis, 2),
      ID(CLAP_WINDOW_API_COCOA, kWindowApiAnchor, kWindowApis, 3),
      ID(CLAP_WINDOW_API_UIKIT, kWindowApiAnchor, kWindowApis, 4),
      IdCase{"CLAP_PORT_MONO", CLAP_PORT_MONO, sizeof CLAP_PORT_MONO, kPortInfoAnchor, kPortTypes,
             '"', 0},
      IdCase{"CLAP_PORT_STEREO", CLAP_PORT_STEREO, sizeof CLAP_PORT_STEREO, kPortInfoAnchor,
             kPortTypes, '"', 1},
      IdCase{"CLAP_PORT_SURROUND", CLAP_PORT_SURROUND, sizeof CLAP_PORT_SURROUND, kPortInfoAnchor,
             kPortTypes, '"', 2},
      IdCase{"CLAP_PORT_AMBISONIC", CLAP_PORT_AMBISONIC, sizeof CLAP_PORT_AMBISONIC,
             kPortInfoAnchor, kPortTypes, '"', 3},
  };
  return kCases;
}

#undef ID

TEST(ClapIdentifiers, TextIsTheSheets) {
  for (const IdCase& c : idCases()) {
    SCOPED_TRACE(c.name);
    // Splits the quote again for each entry, even where several share it; with lists this short
    // the cost does not matter.
    const auto quoted = delimited(c.quote, c.delim);
    // Fatal, because it guards the index on the next line. It fails if the quote was shortened or
    // the wrong delimiter was given.
    ASSERT_LT(c.index, quoted.size()) << c.quote;
    // Wrapped in a string so that the characters are compared and not two addresses. The match is
    // exact, including case and a suffix such as "/2".
    EXPECT_EQ(std::string(c.value), quoted[c.index]);
    // The array holds exactly the text and its NUL: nothing after it.
    EXPECT_EQ(c.valueSize, std::strlen(c.value) + 1);
  }
}

// Hosts compare identifiers as strings, so two that are equal would be one.
TEST(ClapIdentifiers, AllDistinctWithinTheirKind) {
  // The anchor is part of the key, so equal text is allowed in different sections: "mono" is both
  // a plug-in feature and a port type. Both halves are copied into strings, which makes the
  // comparison go by text and not by pointer.
  std::set<std::pair<std::string, std::string>> seen;
  for (const IdCase& c : idCases()) {
    EXPECT_TRUE(seen.insert({c.anchor, c.value}).second) << c.name << " = " << c.value;
  }
}

// ---- The quotes against the sheet itself ----

std::optional<std::string> readSheet() {
  // Read at run time, so the same test program works with or without the sheet at hand.
  const char* path = std::getenv("ARVEXO_CLAP_FACTS");
  // Unset and set to nothing both mean that no sheet was named, and the test is skipped. This is
  // kept apart from a path that cannot be read.
  if (path == nullptr || *path == '\0') return std::nullopt;
  // Binary mode hands over the bytes as they are, so the UTF-8 dashes in the sheet can match those
  // in the quotes on any platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Copying through rdbuf() does not touch the state of the stream it comes from, so a failure
  // seen here means the file did not open. The empty string makes the test fail: a wrong path must
  // not pass as a skip.
  if (!in) return std::string();
  return text.str();
}

TEST(ClapFactsSheet, EveryQuoteIsInItsSection) {
  const auto text = readSheet();
  // Without a sheet the other tests still compare the headers with the quotes; what is left open
  // then is whether the quotes are true to the sheet.
  if (!text) GTEST_SKIP() << "ARVEXO_CLAP_FACTS does not name the facts sheet";
  // An unreadable file and an empty one both arrive here as empty text. Stopping now gives one
  // clear message instead of one failure for each quote.
  ASSERT_FALSE(text->empty()) << "cannot read " << std::getenv("ARVEXO_CLAP_FACTS");
  const FactsSheet sheet(*text);

  // Shared by the four lists. what names the entry in the message, as a failure reported inside a
  // lambda would otherwise show the same line for all of them. The failures are not fatal, so a
  // single run lists each quote that has gone astray.
  const auto expectIn = [&](const char* anchor, const char* quote, const std::string& what) {
    // The section is cut out anew for each quote, which keeps the helper free of state at the
    // price of searching the sheet again.
    const std::string block = sheet.block(anchor);
    // A missing anchor is reported as such; otherwise it would look as if the quote were wrong,
    // although its section was never found.
    if (block.empty()) {
      ADD_FAILURE() << what << ": anchor not in the sheet: " << anchor;
    } else if (findWhole(block, quote) == std::string::npos) {
      // Gives both anchor and quote, because the cause may be either: a quote that was reworded,
      // or an anchor that led to an earlier place in the sheet.
      ADD_FAILURE() << what << ": not under \"" << anchor << "\": " << quote;
    }
  };
  for (const Record& r : records()) {
    // Looks the anchor up in its own block, which begins with the anchor, so this can fail only if
    // the heading is not in the sheet. That matters because the sizes and alignments are read from
    // the anchor text, which has to be genuine as well.
    expectIn(r.anchor, r.anchor, r.name);
    for (const Field& f : r.fields)
      expectIn(r.anchor, f.quote, std::string(r.name) + "::" + f.name);
  }
  // Uses the shared event anchor; the quote is the full row, so its type value, both names and its
  // size are confirmed together.
  for (const EventCase& c : eventCases()) expectIn(kEventTypesAnchor, c.quote, c.typeName);
  for (const ConstantCase& c : constantCases()) expectIn(c.anchor, c.quote, c.name);
  // Several identifiers share one quote, so a reworded feature row is reported once for each of
  // them.
  for (const IdCase& c : idCases()) expectIn(c.anchor, c.quote, c.name);
}

// ---- Calls across the boundary ----

// What the plug-in side's functions received.
struct Seen {
  // A copy and not the pointer, so it can be compared after the call whatever becomes of the
  // caller's buffer.
  std::string initPath;
  // A counter rather than a flag, so that a second call would show as well.
  int deinits = 0;
  // The three object pointers are kept only to compare addresses: they prove that the C caller's
  // pointer arrived unchanged.
  const clap_host* host = nullptr;
  const clap_plugin* plugin = nullptr;
  double sampleRate = 0;
  uint32_t minFrames = 0;
  uint32_t maxFrames = 0;
  const clap_process* process = nullptr;
  // The arguments from here on start at zero, and the tests pass nonzero numbers for them, so a
  // function that was never reached cannot look as if it had been.
  clap_id paramId = 0;
  double value = 0;
  uint32_t capacity = 0;
  bool isInput = false;
  uint32_t portIndex = 0;
  bool isActive = false;
  uint32_t sampleSize = 0;
};
// A global, because the slots hold plain function pointers and a lambda that captures cannot be
// stored in one. The functions write to it without a lock, so the calls must come from one thread.
Seen seen;

// The factory compares this by content, so the host may pass its own copy of the text.
constexpr char kPluginId[] = "org.arvexo.test.abi-probe";
// The list has no count, so the closing nullptr is what tells a reader where it ends and must stay
// last.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                 nullptr};
// Has static storage, so the id pointer that cFactoryDescriptorId hands back stays valid after the
// call. Designated initializers must follow the declaration order of the members, so a header that
// reorders them may stop this from compiling.
const clap_plugin_descriptor kDescriptor{
    .clap_version = CLAP_VERSION,
    .id = kPluginId,
    .name = "ABI probe",
    .vendor = "",
    .url = "",
    .manual_url = "",
    .support_url = "",
    .version = "1.0.0",
    .description = "",
    .features = kFeatures,
};

// The most mixed signature in the test: two pointers, a 32-bit integer, a double and another
// 32-bit integer. Each scalar is recorded before it is used, so the test can tell a wrong argument
// from a wrong text.
bool paramsValueToText(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                       uint32_t out_buffer_capacity) noexcept {
  seen.plugin = plugin;
  seen.paramId = param_id;
  seen.value = value;
  seen.capacity = out_buffer_capacity;
  // snprintf returns the length the full text would have and a negative number on an error, so
  // true means that formatting worked, not that the text fitted. It writes at most
  // out_buffer_capacity bytes, the NUL included.
  return std::snprintf(out_buffer, out_buffer_capacity, "%.2f dB", value) > 0;
}

// Only value_to_text does any work; the others are there so that no slot is null. The lambdas
// capture nothing and are marked noexcept, which lets them convert to the slots' pointer types.
// count names its return type because a bare 1 would make it return int, and that function type
// does not match the slot.
const clap_plugin_params kParams{
    .count = [](const clap_plugin*) noexcept -> uint32_t { return 1; },
    .get_info = [](const clap_plugin*, uint32_t, clap_param_info*) noexcept { return false; },
    .get_value = [](const clap_plugin*, clap_id, double*) noexcept { return false; },
    .value_to_text = paramsValueToText,
    .text_to_value = [](const clap_plugin*, clap_id, const char*,
                        double*) noexcept { return false; },
    .flush = [](const clap_plugin*, const clap_input_events*,
                const clap_output_events*) noexcept {},
};

// Takes two bools with an integer between them, so a swapped pair cannot hide behind equal types
// as long as the test gives them different values.
bool portsSetActive(const clap_plugin* plugin, bool is_input, uint32_t port_index, bool is_active,
                    uint32_t sample_size) noexcept {
  seen.plugin = plugin;
  seen.isInput = is_input;
  seen.portIndex = port_index;
  seen.isActive = is_active;
  seen.sampleSize = sample_size;
  // Hands back one of its arguments, so the caller also sees whether a bool result survives the
  // trip, in both states.
  return is_active;
}

// set_active is the second slot, at offset 8, which is where the C side reads it; the lambda
// before it fills offset 0 and is not called by the tests.
const clap_plugin_audio_ports_activation kPortsActivation{
    .can_activate_while_processing = [](const clap_plugin*) noexcept { return false; },
    .set_active = portsSetActive,
};

// Takes a pointer, a double and two integers; recording all four shows whether each one landed in
// its own parameter.
bool pluginActivate(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                    uint32_t max_frames_count) noexcept {
  seen.plugin = plugin;
  seen.sampleRate = sample_rate;
  seen.minFrames = min_frames_count;
  seen.maxFrames = max_frames_count;
  // The result depends on the order of the two integers: 17 and 4093 give true, 512 and 64 give
  // false. If they arrived swapped, the return value would change too.
  return min_frames_count <= max_frames_count;
}

// Reads frames_count through the pointer, so it checks the struct that arrived and not just its
// address. Any count above zero gives CLAP_PROCESS_TAIL and zero gives CLAP_PROCESS_ERROR, two
// values the caller can tell apart.
clap_process_status pluginProcess(const clap_plugin* plugin, const clap_process* process) noexcept {
  seen.plugin = plugin;
  seen.process = process;
  return process->frames_count > 0 ? CLAP_PROCESS_TAIL : CLAP_PROCESS_ERROR;
}

// Compares whole strings, so an ID with something added, such as "clap.params/2", gets a null
// pointer. What is returned has no type on this path; the caller must know which table belongs to
// the ID it asked for.
const void* pluginGetExtension(const clap_plugin*, const char* id) noexcept {
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS_ACTIVATION) == 0) return &kPortsActivation;
  return nullptr;
}

// The one instance, shared by all tests and never freed, which is why destroy is empty. It holds
// no state of its own: what a call received goes into seen. Only activate, process and
// get_extension are called from C; the remaining slots are filled so that none is null.
const clap_plugin kInstance{
    .desc = &kDescriptor,
    .plugin_data = nullptr,
    .init = [](const clap_plugin*) noexcept { return true; },
    .destroy = [](const clap_plugin*) noexcept {},
    .activate = pluginActivate,
    .deactivate = [](const clap_plugin*) noexcept {},
    .start_processing = [](const clap_plugin*) noexcept { return true; },
    .stop_processing = [](const clap_plugin*) noexcept {},
    .reset = [](const clap_plugin*) noexcept {},
    .process = pluginProcess,
    .get_extension = pluginGetExtension,
    .on_main_thread = [](const clap_plugin*) noexcept {},
};

// Records the host only after the ID has matched, so a refused request leaves seen.host as it was.
// The same address comes back each time, which lets the test compare it directly.
const clap_plugin* factoryCreate(const clap_plugin_factory*, const clap_host* host,
                                 const char* plugin_id) noexcept {
  if (std::strcmp(plugin_id, kPluginId) != 0) return nullptr;
  seen.host = host;
  return &kInstance;
}

// Offers a single plug-in: index 0 gives the descriptor and anything above gives null, which is
// the case cFactoryDescriptorId has to handle.
const clap_plugin_factory kFactory{
    .get_plugin_count = [](const clap_plugin_factory*) noexcept -> uint32_t { return 1; },
    .get_plugin_descriptor = [](const clap_plugin_factory*, uint32_t index) noexcept
    -> const clap_plugin_descriptor* { return index == 0 ? &kDescriptor : nullptr; },
    .create_plugin = factoryCreate,
};

// The table a host starts from: its get_factory leads to kFactory, which leads to kInstance, which
// leads to the extension tables. Its functions get no object pointer, so they can reach nothing
// but globals such as seen.
const clap_plugin_entry kEntry{
    .clap_version = CLAP_VERSION,
    .init =
        [](const char* plugin_path) noexcept {
          // Assigning to a string may allocate. In a noexcept function an exception from that
          // would end the program instead of reaching the C caller.
          seen.initPath = plugin_path;
          return true;
        },
    .deinit = []() noexcept { ++seen.deinits; },
    .get_factory = [](const char* factory_id) noexcept -> const void* {
      // The return type before this body is spelled out because the expression alone has the type
      // of a pointer to the factory, and a lambda returning that would not convert to a slot
      // returning const void*.
      return std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
    },
};

// The tests use only its address, to see that it travels unchanged to the factory and to the C
// host functions. None of its callbacks is expected to run; get_extension answers null to every
// ID.
const clap_host kHost{
    .clap_version = CLAP_VERSION,
    .host_data = nullptr,
    .name = "C caller",
    .vendor = "",
    .url = "",
    .version = "1",
    .get_extension = [](const clap_host*, const char*) noexcept -> const void* { return nullptr; },
    .request_restart = [](const clap_host*) noexcept {},
    .request_process = [](const clap_host*) noexcept {},
    .request_callback = [](const clap_host*) noexcept {},
};

class ClapCallsFromC : public ::testing::Test {
 protected:
  // Clears what an earlier test recorded, so a value found in seen after a call was put there by
  // this test. googletest runs it before each test of the fixture.
  void SetUp() override { seen = Seen{}; }
};

TEST_F(ClapCallsFromC, EntryAndFactory) {
  // Zeroed, so that a copy that wrote nothing would show up as a major of 0 instead of leaving the
  // array undefined.
  uint32_t version[3] = {};
  cEntryVersion(&kEntry, version);
  EXPECT_EQ(version[0], CLAP_VERSION_MAJOR);
  EXPECT_EQ(version[1], CLAP_VERSION_MINOR);
  EXPECT_EQ(version[2], CLAP_VERSION_REVISION);

  // Checks the bool result and, through seen, the argument. The path is only text here; no file is
  // opened.
  EXPECT_TRUE(cEntryInit(&kEntry, "/usr/lib/clap/probe.clap"));
  EXPECT_EQ(seen.initPath, "/usr/lib/clap/probe.clap");

  const void* factory = cEntryGetFactory(&kEntry, CLAP_PLUGIN_FACTORY_ID);
  // The same address must come back: the C side returns what it got from the slot, and a truncated
  // or shifted pointer would differ.
  EXPECT_EQ(factory, &kFactory);
  // An unknown ID that merely begins with the known one has to give null.
  EXPECT_EQ(cEntryGetFactory(&kEntry, "clap.plugin-factory/2"), nullptr);
  // Fatal, because the calls below read function pointers out of this table.
  ASSERT_NE(factory, nullptr);

  EXPECT_EQ(cFactoryCount(factory), 1u);
  EXPECT_STREQ(cFactoryDescriptorId(factory, 0), kPluginId);
  // Index 1 is one past the only plug-in. The null descriptor must come through as a null ID
  // without being read.
  EXPECT_EQ(cFactoryDescriptorId(factory, 1), nullptr);
  EXPECT_EQ(cFactoryCreate(factory, &kHost, kPluginId), &kInstance);
  EXPECT_EQ(seen.host, &kHost);
  // The ID is one suffix longer than the real one, so a comparison that stopped at the known
  // length would wrongly accept it.
  EXPECT_EQ(cFactoryCreate(factory, &kHost, "org.arvexo.test.abi-probe.x"), nullptr);

  cEntryDeinit(&kEntry);
  // Counted since SetUp, so exactly one call from this test reached deinit.
  EXPECT_EQ(seen.deinits, 1);
}

// Integers and doubles travel in separate register files; a slot declared
// with the wrong argument order or types would scramble these values.
TEST_F(ClapCallsFromC, MixedIntegerFloatingAndBoolArguments) {
  // Values chosen to be unmistakable: the two integers differ, and 48000.5 has a fraction that a
  // trip through an integer would lose. It is also exact in binary, so comparing doubles with ==
  // is sound here.
  EXPECT_TRUE(cPluginActivate(&kInstance, 48000.5, 17, 4093));
  EXPECT_EQ(seen.plugin, &kInstance);
  EXPECT_EQ(seen.sampleRate, 48000.5);
  EXPECT_EQ(seen.minFrames, 17u);
  EXPECT_EQ(seen.maxFrames, 4093u);
  // The limits are reversed, so the plug-in side answers false; together with the call above, both
  // bool results have crossed the boundary.
  EXPECT_FALSE(cPluginActivate(&kInstance, 44100.0, 512, 64));

  const void* params = cPluginGetExtension(&kInstance, CLAP_EXT_PARAMS);
  // Fatal, as the next call reads a function pointer from this table at offset 24.
  ASSERT_EQ(params, &kParams);
  char text[32] = {};
  // 0xDEADBEEF has its top bit set, so it uses the full 32 bits. The capacity is 31 although the
  // buffer has 32 bytes, which makes it a number that can only have come from the argument. The
  // text needs 10 bytes with its NUL and fits easily.
  EXPECT_TRUE(cParamsValueToText(params, &kInstance, 0xDEADBEEF, -12.25, text, 31));
  EXPECT_EQ(seen.paramId, 0xDEADBEEFu);
  EXPECT_EQ(seen.value, -12.25);
  EXPECT_EQ(seen.capacity, 31u);
  // -12.25 is exact in binary and has two decimals, so "%.2f" prints it without rounding.
  EXPECT_STREQ(text, "-12.25 dB");

  const void* activation = cPluginGetExtension(&kInstance, CLAP_EXT_AUDIO_PORTS_ACTIVATION);
  ASSERT_EQ(activation, &kPortsActivation);
  // The two calls give each bool both of its values, and in each call the two differ. Swapped
  // arguments would therefore be seen, and so would a bool that is stuck at true or false.
  EXPECT_FALSE(cPortsSetActive(activation, &kInstance, true, 7, false, 64));
  EXPECT_TRUE(seen.isInput);
  EXPECT_EQ(seen.portIndex, 7u);
  EXPECT_FALSE(seen.isActive);
  EXPECT_EQ(seen.sampleSize, 64u);
  // Port and sample size change as well, so values left in seen by the first call cannot satisfy
  // the checks that follow.
  EXPECT_TRUE(cPortsSetActive(activation, &kInstance, false, 3, true, 32));
  EXPECT_FALSE(seen.isInput);
  EXPECT_EQ(seen.portIndex, 3u);
  EXPECT_TRUE(seen.isActive);
  EXPECT_EQ(seen.sampleSize, 32u);

  // Shows that the match is on the full ID: "clap.params" is known, the same text with a suffix is
  // not.
  EXPECT_EQ(cPluginGetExtension(&kInstance, "clap.params/2"), nullptr);
}

TEST_F(ClapCallsFromC, ProcessStatusComesBack) {
  // Zero-initialised, so all pointers are null and all counts are zero. That is enough because
  // pluginProcess reads nothing but frames_count.
  clap_process process{};
  process.steady_time = -1;
  process.frames_count = 64;
  // The slot returns a clap_process_status while the C side declares int32_t; the value 3 coming
  // back shows that the two agree.
  EXPECT_EQ(cPluginProcess(&kInstance, &process), CLAP_PROCESS_TAIL);
  EXPECT_EQ(seen.process, &process);
  // The same object with one member changed, so the different result can only come from the callee
  // reading through the pointer again.
  process.frames_count = 0;
  EXPECT_EQ(cPluginProcess(&kInstance, &process), CLAP_PROCESS_ERROR);
}

// Host tables the C side laid out byte by byte, copied into our records and
// called through our noexcept slots.
TEST(ClapCallsIntoC, NoexceptSlotsReachCFunctions) {
  // Left unset on purpose until the bytes are copied in; nothing reads it before that.
  clap_host_log log;
  // Sized from our own record. cHostLogTable writes eight bytes, which is what the sheet gives for
  // clap_host_log.
  unsigned char logBytes[sizeof log];
  cHostLogTable(logBytes);
  // Copying bytes is what makes this possible: an assignment would be refused, since a C function
  // pointer is not noexcept and the slot's type demands it. A null or misplaced pointer would show
  // at the call on the next line.
  std::memcpy(&log, logBytes, sizeof log);
  // The C side keeps the message pointer without copying the text. A string literal lives until
  // the program ends, so it can still be read below.
  log.log(&kHost, CLAP_LOG_WARNING, "probe");
  EXPECT_EQ(cLastHost(), &kHost);
  EXPECT_EQ(cLastLogSeverity(), CLAP_LOG_WARNING);
  EXPECT_STREQ(cLastLogMessage(), "probe");

  // Only its address matters, as a value the stream must carry unchanged; the number in it is not
  // read.
  int ctx = 0;
  clap_istream stream;
  alignas(clap_istream) unsigned char streamBytes[sizeof stream];
  cIstreamTable(streamBytes, &ctx);
  std::memcpy(&stream, streamBytes, sizeof stream);
  // Checks our declaration of the first member against the C side, which stored ctx at offset 0 by
  // hand.
  EXPECT_EQ(stream.ctx, &ctx);
  // Zeroed, because the C function writes five bytes and no NUL; the zero after them ends the
  // string for the comparison below. The size passed in is far larger than this array, which works
  // only because that function gives out at most five bytes.
  char buffer[8] = {};
  const uint64_t wanted = (uint64_t{1} << 32) + 3;  // only a full 64-bit argument keeps it
  // The size is 4294967299. Cut to 32 bits it would be 3, the call would return 3 and the recorded
  // size would differ too. The stream passes its own address, from which the C side reads ctx
  // again.
  EXPECT_EQ(stream.read(&stream, buffer, wanted), 5);
  EXPECT_EQ(cLastReadSize(), wanted);
  // The ctx seen here was read by C out of our copied struct, not out of the buffer it first
  // wrote, so both directions agree on the layout.
  EXPECT_EQ(cLastStreamCtx(), &ctx);
  EXPECT_STREQ(buffer, "hello");

  clap_host_timer_support timers;
  unsigned char timerBytes[sizeof timers];
  cTimerSupportTable(timerBytes);
  std::memcpy(&timers, timerBytes, sizeof timers);
  // Starts from a value the C function does not hand out for this period, so an out pointer that
  // was not written through would be noticed.
  clap_id id = CLAP_INVALID_ID;
  EXPECT_TRUE(timers.register_timer(&kHost, 33, &id));
  EXPECT_EQ(cLastTimerPeriod(), 33u);
  // The C side returns 1000 plus the period, so 1033 proves that 33 went in and that the result
  // came back through the pointer.
  EXPECT_EQ(id, 1033u);
  EXPECT_TRUE(timers.unregister_timer(&kHost, id));
  // One above the registered ID must be refused. Together with the line before, this shows that
  // the ID itself reaches the C function, as a fixed answer could not satisfy both.
  EXPECT_FALSE(timers.unregister_timer(&kHost, id + 1));
}

}  // namespace
}  // namespace arvexo::clap
