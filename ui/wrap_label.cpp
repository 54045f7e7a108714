// SPDX-License-Identifier: MIT
#include "ui/wrap_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace halvorn {

WrapLabel::WrapLabel(int wrap_width, QWidget* parent) : QLabel(parent), _wrap_width(wrap_width)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrapLabel::text_height(int width) const
{
    // The width is clamped to between 1 and _wrap_width, so a layout offering 900 pixels with a
    // wrap width of 400 is measured at 400, and a width of 0 is measured at 1.
    const int wrapped_at = std::max(1, std::min(width, _wrap_width));
    // The cache is keyed by width alone, so any new text throws away every stored height.
    if (text() != _measured_text) {
        _measured_text = text();
        _heights.clear();
    }
    const auto known = _heights.constFind(wrapped_at);
    if (known != _heights.constEnd())
        return *known;
    // An empty text is measured as a space, so it still takes one line's height. The very tall
    // rectangle keeps the height from being cut off.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, wrapped_at, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft,
                                                    text().isEmpty() ? QStringLiteral(" ") : text());
    _heights.insert(wrapped_at, bounds.height());
    return bounds.height();
}

QRect WrapLabel::text_rect() const
{
    QRect rect = contentsRect();
    rect.setWidth(std::min(rect.width(), _wrap_width));
    return rect;
}

int WrapLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return text_height(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize WrapLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The preferred width is the unwrapped text's width, capped at the wrap width.
    const int natural = fontMetrics().horizontalAdvance(text());
    const int width = std::min(natural, _wrap_width);
    return {width + margins.left() + margins.right(), text_height(width) + margins.top() + margins.bottom()};
}

QSize WrapLabel::minimumSizeHint() const { return {0, text_height(_wrap_width)}; }

void WrapLabel::changeEvent(QEvent* event)
{
    // A new font or style changes the metrics, so the stored heights no longer hold.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _heights.clear();
    QLabel::changeEvent(event);
}

void WrapLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawing inside text_rect makes the text wrap at the wrap width even when the label is wider.
    style()->drawItemText(&painter, text_rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, palette(),
                          isEnabled(), text(), foregroundRole());
}

}  // namespace halvorn
