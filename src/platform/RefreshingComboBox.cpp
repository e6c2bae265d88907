/*
 * Emits the signal first, so directly connected slots can refill the items before the popup opens.
 */
#include "RefreshingComboBox.h"

void RefreshingComboBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}
