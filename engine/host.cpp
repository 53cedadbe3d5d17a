/*
 * Gives every UiHost hook a default that does nothing, except the reload, the term label and the
 * AutoFit click, which call straight into the engine. A file-local pointer chooses the host that
 * Host() returns, and it starts at a static headless instance.
 */
#include "host.h"

#include "equation_text.h"
#include "searches.h"

void UiHost::EnableUi(bool) {}
void UiHost::ShowProgress(double, double) {}
void UiHost::SetStatusText(const std::string &) {}
void UiHost::SetEscPromptText(const std::string &) {}
void UiHost::ProcessMessages() {}
void UiHost::SetHourglassCursor() {}
void UiHost::ShowStatistics() {}
void UiHost::FillHistoryGrid() {}
void UiHost::ReloadModel(int id) { ReloadStoredModel(id); }
void UiHost::SetAutoReduceEnabled(bool) {}
void UiHost::EnableAutoExpand() {}
void UiHost::ShowReduceCommands() {}
void UiHost::InformationBox(const std::string &) {}
void UiHost::ErrorBox(const std::string &) {}
std::string UiHost::TermLabel(int term) { return CoefficientLabel(term); }
bool UiHost::ChooseTermsToRemove(const std::vector<std::string> &, std::vector<bool> &) { return false; }
void UiHost::ClickAutoFit() { AutoFit(); }

namespace {
UiHost headlessHost;
UiHost *currentHost = &headlessHost;
}  // namespace

UiHost &Host() { return *currentHost; }

// A null argument falls back to the headless host, so Host() never dereferences a null pointer.
void SetHost(UiHost *host) { currentHost = host ? host : &headlessHost; }
