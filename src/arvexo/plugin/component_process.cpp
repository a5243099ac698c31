// Processing set-up, the processing switch and the process call.
#include "arvexo/core/error.h"
#include "arvexo/plugin/component.h"
#include "arvexo/vst3/errors.h"

namespace arvexo::plugin {

void componentImpl::initProcessState() {}
void componentImpl::resetProcessState() {}

Error componentImpl::SetupProcessing(const process::ProcessSetup&) { return vst3::ErrNotImplemented; }
Error componentImpl::SetProcessing(bool) { return vst3::ErrNotImplemented; }
Error componentImpl::Process(vst3::ProcessData*) { return vst3::ErrNotImplemented; }

}  // namespace arvexo::plugin
