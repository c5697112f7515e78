/*
 * Builds error objects and words their messages.
 */
#include "core/Errors.h"

// FMessage, declared first, is filled before FUtf8 converts it.
Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

QString NamedMessage(const QString& name, const QString& message)
{
    return name.isEmpty() ? message : name + QStringLiteral(": ") + message;
}

QString ErrorBoxText(const QString& message)
{
    // "Sure?" gains a period; "Stop!" does not.
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}
