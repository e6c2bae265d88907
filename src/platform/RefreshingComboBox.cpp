#include "platform/RefreshingComboBox.h"

namespace platform
{

void RefreshingComboBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

} // namespace platform
