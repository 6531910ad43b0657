/*
 * Carries either a value or an error text back to the caller, who tests ok() before using one or
 * the other. The void form keeps only success or failure, and from() reduces any other result to
 * it.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace velk {

// The outcome of a core operation: a value, or the reason it failed. Never thrown, never shown.
template <typename T> class Result final
{
public:
    // Not explicit, so a function can simply return the value.
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString error)
    {
        Result r;
        r.m_error = std::move(error);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Call only when ok() is true; reading an empty optional is undefined behaviour.
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    const QString& error() const { return m_error; }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

template <> class Result<void> final
{
public:
    Result() = default;
    static Result failure(QString error)
    {
        Result r;
        // The flag decides, not the text: failure({}) is still a failure.
        r.m_failed = true;
        r.m_error = std::move(error);
        return r;
    }
    template <typename U> static Result from(const Result<U>& other)
    {
        return other.ok() ? Result() : failure(other.error());
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

using Status = Result<void>;

} // namespace velk
