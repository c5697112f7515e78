#pragma once

#include <QString>

#include <exception>

// Our error hierarchy. Every error the program reports travels as one of
// these; the application shows Message() in its error box.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A text that is not a valid number, date or the like.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// Files and streams.
class EStreamError : public Exception
{
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};
// A write, flush or replace that failed after the file was created.
class EWriteError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

// Naming conflicts between components (field definitions).
class EComponentError : public Exception
{
public:
    using Exception::Exception;
};

// The dataset and its storage engine.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};
// A refusal of the storage engine.
class EDBClient : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};
// A data packet that cannot be read back: damaged, truncated, hostile.
class EPacketError : public EDBClient
{
public:
    using EDBClient::EDBClient;
};

// A message about something with a name, the name in front ("ClientDataSet1:
// Field name missing"); the bare message when the name is empty.
QString NamedMessage(const QString& name, const QString& message);

// The text the error box shows for an error message: a period is appended when
// the message is not empty and its last character's code is above that of '.'.
QString ErrorBoxText(const QString& message);
