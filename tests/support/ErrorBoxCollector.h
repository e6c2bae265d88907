#pragma once

#include <QStringList>

// The error box's messages collected instead of shown while this lives: a window
// test must not block on a modal box, and checks what the user would have read.
class ErrorBoxCollector
{
  public:
    ErrorBoxCollector();
    ~ErrorBoxCollector();
    ErrorBoxCollector(const ErrorBoxCollector&) = delete;
    ErrorBoxCollector& operator=(const ErrorBoxCollector&) = delete;

    void clearErrors(); // and their titles

    QStringList errors; // the messages, in the order shown
    QStringList titles; // the title of each
};
