#pragma once

#include <QLineEdit>
#include <QValidator>

namespace platform
{

// An edit field's typing limit: the user cannot type past it, but a longer text
// put in by the program stays whole and can still be shortened. (Qt's own
// maximum length would cut such a text.)
class TypingLimit final : public QValidator
{
  public:
    TypingLimit(QLineEdit* edit, int limit) : QValidator(edit), m_limit(limit)
    {
        // The edit's text is already the new one while it validates: remember the old length.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_length = text.size(); });
    }

    State validate(QString& input, int&) const override
    {
        return input.size() <= m_limit || input.size() <= m_length ? Acceptable : Invalid;
    }

  private:
    int m_limit;
    qsizetype m_length = 0;
};

} // namespace platform
