#include "RefreshingComboBox.h"

void RefreshingComboBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    QComboBox::showPopup();
}
