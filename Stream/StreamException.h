#ifndef STREAM_STREAMEXCEPTION_H
#define STREAM_STREAMEXCEPTION_H

// StreamException is the one error type of the cell codec and the framed stream
// reader and writer: an integer code and a message. It is thrown by value and
// caught by reference; nothing in the Stream library catches it. A plain value
// with no thread affinity.

#include <QByteArray>
#include <QString>
#include <exception>

namespace Stream {

class StreamException : public std::exception
{
public:
    enum Code {
        NoSymbol = 0,     // a type has no symbol or is not supported by the codec
        NotAscii = 1,     // a byte of 128 or more where only ASCII is accepted
        InvalidType = 2,  // an unknown symbol was met while reading
        NoDevice = 3,     // a reader or writer has no device
        DeviceAccess = 4, // the device cannot be opened or read
        InvalidCell = 5,  // a cell's payload is damaged: a compressed payload whose size claim is above
                          // the reader's limit or does not match its data
    };

    explicit StreamException(int code, const QString& msg = QString());

    int getCode() const { return d_code; }
    QString getMsg() const { return d_msg; }
    // The message in UTF-8; valid as long as the exception lives.
    const char* what() const noexcept override { return d_utf8.constData(); }

private:
    int d_code;
    QString d_msg;
    QByteArray d_utf8;
};

} // namespace Stream

#endif // STREAM_STREAMEXCEPTION_H
