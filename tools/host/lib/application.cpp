/*
 * Provides the host context as a single static object with a hand-written method table. A plug-in
 * reaches these functions through the table, and a query for either supported interface returns
 * the same object.
 */
#include "application.h"

#include "text.h"

namespace arvexo::host {

namespace {

// The table pointer has to stay the first member, because HostApplication() reinterprets the
// address of this record as an interface pointer.
struct HostApp {
  const vst3::IHostApplicationVtbl* vtbl;
};

vst3::tresult appQuery(vst3::IHostApplication* self, const char* iid, void** obj) noexcept {
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kInvalidArgument;
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) ||
      vst3::iidEquals(iid, vst3::IID_IHostApplication)) {
    *obj = self;
    return vst3::kResultOk;
  }
  return vst3::kNoInterface;
}
// Serves as both addRef and release: the object is static, so there is nothing to count or free.
vst3::uint32 appRef(vst3::IHostApplication*) noexcept { return 1; }
vst3::tresult appName(vst3::IHostApplication*, char16_t* name) noexcept {
  if (!name) return vst3::kInvalidArgument;
  toUTF16(name, 128, "arvexo-host");
  return vst3::kResultOk;
}
vst3::tresult appCreate(vst3::IHostApplication*, const char*, const char*, void** obj) noexcept {
  if (obj) *obj = nullptr;
  return vst3::kResultFalse;
}

constexpr vst3::IHostApplicationVtbl kAppTable = {
    .queryInterface = appQuery,
    .addRef = appRef,
    .release = appRef,
    .getName = appName,
    .createInstance = appCreate,
};
HostApp gApp{&kAppTable};

}  // namespace

vst3::FUnknown* HostApplication() { return reinterpret_cast<vst3::FUnknown*>(&gApp); }

}  // namespace arvexo::host
