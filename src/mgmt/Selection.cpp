// Picking a module in the device lists, and the list's context menu commands.
#include "Latin1.h"
#include "SetupPageLibrary.h"
#include "TListView.h"
#include "Unit1.h"
#include "Unit3.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr int deviceImage = 4;
constexpr int selectedImage = 3;
} // namespace

void TForm1::ListView1SelectItem(TListView*, QTreeWidgetItem* Item, bool Selected)
{
    // Taken before the Selected test, so a deselection updates the item under the pointer as well.
    // A null item makes both menu commands do nothing.
    m_cursorPos = QCursor::pos();
    m_itemUnderCursor = ListView1->GetItemAt(ListView1->viewport()->mapFromGlobal(m_cursorPos));
    if (!Selected) {
        SetupIP1->setEnabled(false);
        MoreDetailSetu1->setEnabled(false);
        ListView1->SetImageIndex(Item, deviceImage);
        return;
    }
    SetupIP1->setEnabled(true);
    MoreDetailSetu1->setEnabled(true);
    // Sub-item 0 is the IP address that addDeviceRow adds first; MoreDetailSetu1Click passes this
    // copy on.
    m_selectedIP = toWire(ListView1->SubItem(Item, 0));
    Label3->setText(fromWire(m_selectedIP));
    Label4->setText(QString::number(m_selectedIP.size()));
    ListView1->SetImageIndex(Item, selectedImage);
    // TForm3::FormCreate uses this index to find the row again when the dialog opens.
    m_selectedIndex = ListView1->IndexOf(Item);
}

void TForm1::ListView2SelectItem(TListView*, QTreeWidgetItem* Item, bool Selected)
{
    // Deselecting empties the target field, so the address of an unselected row does not stay
    // behind.
    TargetIPEdit->setText(Selected ? ListView2->SubItem(Item, 0) : QString());
}

void TForm1::SetupIP1Click(QObject*)
{
    if (!m_itemUnderCursor)
        return;
    auto* dialog = new TForm3(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose); // a closed dialog is never used again
    dialog->exec();
}

void TForm1::MoreDetailSetu1Click(QObject*)
{
    if (!m_itemUnderCursor)
        return;
    QDialog* window = SetupPageLibrary::create(this, m_selectedIP);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks until the window closes, after which Qt may delete it, so the pointer must not be
    // used below.
    window->exec();
}
