/*
 * The default host, used headless: no import window (so a read ends as if cancelled), no file
 * chosen, all window calls empty; ResetAll resets only the engine side. InHost gives the host last
 * set, the static headless one until then.
 */
#include "input_host.h"

#include "engine/model_state.h"

std::unique_ptr<ImportWindowPort> InputHost::CreateImportWindow() { return nullptr; }

void InputHost::ResetAll() {
  Model.CurrentModelId = 1;
  Model.HistCount = 0;
  ClearModelData();
}

void InputHost::WarningBox(const std::string &) {}
void InputHost::RestoreCursor() {}
void InputHost::KeepAliveWhileReading(bool) {}
void InputHost::SetTestSetCaptions(bool) {}
bool InputHost::ChooseDataFile(std::string &) { return false; }
void InputHost::SetMainCaption(const std::string &) {}
void InputHost::EnableReopen() {}
void InputHost::ShowDataSetCommands() {}
void InputHost::SetEquationText(const std::string &) {}

namespace {
InputHost headlessInputHost;
InputHost *currentInputHost = &headlessInputHost;
}  // namespace

InputHost &InHost() { return *currentInputHost; }
// Null goes back to the headless host, so InHost never dereferences null.
void SetInputHost(InputHost *host) { currentInputHost = host ? host : &headlessInputHost; }
