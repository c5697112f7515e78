#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Asks for a packet format and a file name and saves the main window's dataset.
// Neither Enter nor Esc closes it: a stray key must not lose what was typed.
class TCDSSaveAsFileFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TCDSSaveAsFileFrm(QWidget* parent = nullptr);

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
};
