/*
 * Lays out a small fixed-size dialog and writes the dataset it was given to a file. The checked
 * radio button's id becomes the packet format and the edit's text the file name; the save runs
 * inside the caller's busy wrapper, then the status line is set and the dialog accepted. An error
 * at any of these steps goes to the error box through RunHandler and leaves the dialog open with
 * its input intact.
 */
#include "ui/CDSSaveAsFileCode.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "ui/Application.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

TCDSSaveAsFileFrm::TCDSSaveAsFileFrm(TClientDataSet& dataSet, TSetStatus setStatus, TWhileBusy whileBusy,
                                     QWidget* parent)
    : QDialog(parent), FDataSet(dataSet), FSetStatus(std::move(setStatus)), FWhileBusy(std::move(whileBusy))
{
    setObjectName(QStringLiteral("CDSSaveAsFileFrm"));
    setWindowTitle(QStringLiteral("Save client dataset as file"));
    setFont(QFont(QStringLiteral("Sans Serif"), 8));

    // Created in tab order.
    FormatGroup = new QGroupBox(QStringLiteral(" Format "), this);
    FormatGroup->setObjectName(QStringLiteral("FormatGroup"));
    FormatGroup->setGeometry(0, 8, 121, 73);
    FormatButtons = new QButtonGroup(this);
    FormatButtons->setExclusive(true);
    const QString items[] = {QStringLiteral("CDS binary file"), QStringLiteral("XML format"),
                             QStringLiteral("XML UTF8 format")};
    // The index doubles as the button id, which SaveBtnClick casts to TDataPacketFormat, so the
    // order of items must follow that type's values: the third item has id 2 and sits at y = 17 +
    // 2 * 18 = 53.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(items[i], FormatGroup);
        item->setObjectName(QStringLiteral("FormatItem%1").arg(i));
        item->setGeometry(4, 17 + i * 18, 115, 17);
        FormatButtons->addButton(item, i);
    }

    GroupBox1 = new QGroupBox(QStringLiteral(" File name "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(128, 8, 225, 49);
    FileNameEdit = new QLineEdit(GroupBox1);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    FileNameEdit->setGeometry(8, 14, 209, 21);

    SaveBtn = new QPushButton(QStringLiteral("&Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveBtn->setGeometry(128, 56, 75, 25);
    // A focused auto-default button clicks itself on Enter before keyPressEvent of the dialog
    // could swallow the key.
    SaveBtn->setAutoDefault(false);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(277, 57, 75, 25);
    CancelBtn->setAutoDefault(false);

    connect(SaveBtn, &QPushButton::clicked, this, &TCDSSaveAsFileFrm::SaveBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TCDSSaveAsFileFrm::CancelBtnClick);

    move(298, 171);
    resize(356, 87);
}

QRadioButton* TCDSSaveAsFileFrm::FormatItem(int index) const
{
    // Null for an index outside 0 to 2, as the group has no such button.
    return qobject_cast<QRadioButton*>(FormatButtons->button(index));
}

void TCDSSaveAsFileFrm::SaveBtnClick()
{
    RunHandler([this] {
        // No item starts out checked, and checkedId() is -1 until the user picks one.
        const int format = FormatButtons->checkedId();
        // Guessing a format could write a file other than the one the user meant to keep.
        if (format < 0)
            throw EDatabaseError(QStringLiteral("Choose a format for the file"));
        const QString fileName = FileNameEdit->text();
        // The step holds fileName and format by reference, so the wrapper must run it before
        // returning.
        FWhileBusy([&] { FDataSet.SaveToFile(fileName, static_cast<TDataPacketFormat>(format)); });
        FSetStatus(QStringLiteral("Dataset saved as ") + fileName);
        accept();
    });
}

void TCDSSaveAsFileFrm::CancelBtnClick()
{
    RunHandler([this] { close(); });
}

void TCDSSaveAsFileFrm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepting the key ends it here; QDialog's own handler would reject the dialog on Esc.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
