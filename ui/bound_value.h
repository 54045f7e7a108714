// SPDX-License-Identifier: MIT
// A value shown by one widget: every change is pushed to the widget that shows it.
#pragma once

#include <functional>
#include <utility>

namespace halvorn {

template <typename T> class BoundValue {
public:
    explicit BoundValue(T initial) : _value(std::move(initial)) { }

    const T& get() const { return _value; }

    void set(T value)
    {
        _value = std::move(value);
        if (_show)
            _show(_value);
    }

    // `show` puts the value on screen; it runs now and after every set().
    void bind(std::function<void(const T&)> show)
    {
        _show = std::move(show);
        _show(_value);
    }

    // A change that came from the widget itself, which already shows it.
    void set_from_widget(T value) { _value = std::move(value); }

private:
    T _value;
    std::function<void(const T&)> _show;
};

}  // namespace halvorn
