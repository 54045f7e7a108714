// SPDX-License-Identifier: MIT
// A label that widens with its row but wraps its text at a fixed width, so a long status line takes several lines
// rather than the window's width.
#pragma once

#include <QHash>
#include <QLabel>
#include <QString>

namespace halvorn {

class WrapLabel : public QLabel {
public:
    WrapLabel(int wrap_width, QWidget* parent = nullptr);

    // The rectangle the text is laid out in: as wide as the label, at most wrap_width.
    QRect text_rect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int text_height(int width) const;

    int _wrap_width;
    // A layout asks for the height at the same few widths again and again: each is laid out once
    // for the text it was laid out with, until the font changes (a style, another screen's DPI).
    mutable QString _measured_text;
    mutable QHash<int, int> _heights;  // by the width the text is wrapped at
};

}  // namespace halvorn
