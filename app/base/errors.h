#pragma once

#include <QString>

#include <exception>

// Every failure a page may show derives from AppError; text() is what the user reads.
class AppError : public std::exception
{
public:
    explicit AppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    QString text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The answer did not begin within the allowed time.
class TimeoutError : public AppError
{
public:
    TimeoutError() : AppError(QStringLiteral("网络请求超时，请检查网络后重试")) {}
};

// The server could not be reached or the connection broke.
class ConnectionError : public AppError
{
public:
    explicit ConnectionError(const QString &text = QStringLiteral("网络连接失败，请检查网络后重试"))
        : AppError(text) {}
};

// An answer or file that could not be decoded (not UTF-8, a list that is not a list, ...).
class FormatError : public AppError
{
public:
    explicit FormatError(const QString &text) : AppError(text) {}
};

// An answer longer than the client reads; its reading stopped at the limit.
class AnswerTooLargeError : public AppError
{
public:
    explicit AnswerTooLargeError(qint64 limitBytes)
        : AppError(QStringLiteral("服务器返回的内容过大（超过 %1 MB），已停止接收")
                       .arg(limitBytes / (1024 * 1024)))
    {}
};

// An answer of the wrong shape: a member missing or of another JSON type.
class TypeError : public AppError
{
public:
    explicit TypeError(const QString &text = QStringLiteral("服务器返回的数据格式不正确")) : AppError(text) {}
};
