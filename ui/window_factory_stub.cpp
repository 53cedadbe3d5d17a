// Placeholder until the secondary windows exist.
#include "window_factory.h"

// Every factory returns null and every show does nothing, so callers must accept a null window;
// ChooseTermsIn reports false, as for a cancel.
TGraphFrm *CreateGraphWindow(QFileDialog *, QWidget *) { return nullptr; }
TReduceFrm *CreateReduceWindow(QWidget *) { return nullptr; }
std::unique_ptr<ImportWindowPort> CreateImportWindowFor(QWidget *) { return nullptr; }
void ShowGraphWindow(TGraphFrm *) {}
void ShowDataWindow(QFileDialog *, QWidget *) {}
bool ChooseTermsIn(TReduceFrm *, const std::vector<std::string> &, std::vector<bool> &) { return false; }
