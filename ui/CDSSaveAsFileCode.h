#pragma once

#include <QDialog>
#include <functional>

class QButtonGroup;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TClientDataSet;

// Asks for a packet format and a file name and saves a dataset.
// Neither Enter nor Esc closes it: a stray key must not lose what was typed.
class TCDSSaveAsFileFrm : public QDialog
{
    Q_OBJECT
public:
    // Sets the status line of the window that opened the dialog.
    using TSetStatus = std::function<void(const QString&)>;
    // Runs a step under the busy cursor.
    using TWhileBusy = std::function<void(const std::function<void()>&)>;

    // The dataset to save and what saving reports through; the dataset must
    // outlive the dialog.
    TCDSSaveAsFileFrm(TClientDataSet& dataSet, TSetStatus setStatus, TWhileBusy whileBusy,
                      QWidget* parent = nullptr);

    QGroupBox* FormatGroup;
    QGroupBox* GroupBox1;
    QLineEdit* FileNameEdit;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

    // The three items of FormatGroup; their ids are the packet format codes.
    QButtonGroup* FormatButtons;
    QRadioButton* FormatItem(int index) const;

    void SaveBtnClick();
    void CancelBtnClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TClientDataSet& FDataSet;
    TSetStatus FSetStatus;
    TWhileBusy FWhileBusy;
};
