#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace brindlewick {

// The error half of a Result: a message meant for a person.
struct Error {
    std::string message;
};

// A value or an Error, shaped like std::expected<T, Error> so that moving to
// C++23 is a rename. g++ 12 only offers <expected> under -std=c++23.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value()
    {
        assert(has_value());
        return std::get<0>(m_storage);
    }
    const T& value() const
    {
        assert(has_value());
        return std::get<0>(m_storage);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const
    {
        assert(!has_value());
        return std::get<1>(m_storage);
    }

private:
    std::variant<T, Error> m_storage;
};

}
