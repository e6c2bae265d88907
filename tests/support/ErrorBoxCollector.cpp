/*
 * Registers a presenter that appends each error box's title and text to two parallel lists, and
 * replaces it with an empty one on destruction.
 */
#include "ErrorBoxCollector.h"

#include "platform/ErrorBox.h"

ErrorBoxCollector::ErrorBoxCollector()
{
    platform::error_box::setPresenter([this](const QString& title, const QString& text) {
        titles << title;
        errors << text;
    });
}

ErrorBoxCollector::~ErrorBoxCollector()
{
    platform::error_box::setPresenter({});
}

void ErrorBoxCollector::clearErrors()
{
    errors.clear();
    titles.clear();
}
