// The save dialog as the main window opens it: given the window's dataset,
// status line and busy cursor. Kept apart so that the dialog itself knows
// nothing of the main window.

#include "ui/CDSSaveAsFileCode.h"
#include "ui/MainCode.h"

TCDSSaveAsFileFrm::TCDSSaveAsFileFrm(TMainFrm* form)
    : TCDSSaveAsFileFrm(
          *form->ClientDataSet1, [form](const QString& text) { form->SetStatusText(text); },
          [form](const std::function<void()>& step) {
              TBusyCursor busy(*form);
              step();
          },
          form)
{
}
