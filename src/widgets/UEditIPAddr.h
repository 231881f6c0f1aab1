#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <array>

class QFrame;
class QKeyEvent;
class QResizeEvent;
class QLabel;
class QLineEdit;

// The entry for every IPv4 address of the program: one framed box holding four octet fields with
// dots between them. It refuses everything but digits, corrects octets above 255 on the spot,
// moves the caret between the fields as the user types, and exchanges its value as dotted text.
//
// Children, by objectName (for tests and style sheets): "panel" (the frame), "octet0" to "octet3"
// (the fields, QLineEdit, left to right), "dot0" to "dot2" (dot k stands between octet k and k+1).
// Only octet0 takes part in the tab order; it is the control's focus proxy.
class CEditIPAddr : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 110;
    static constexpr int kHeight = 21;
    static constexpr int kOctetWidth = 24;
    static constexpr int kDotWidth = 3;

    explicit CEditIPAddr(QWidget* parent = nullptr);
    ~CEditIPAddr() override;

    // The dotted text; empty when all four fields are empty. Reading writes back what it reads:
    // an empty field becomes "0" and, unless acceptOctal(), each field its plain decimal number
    // (010 -> 10). Throws ValidationError when a field holds something other than digits.
    QString text();
    // Shows a dotted address; the empty text empties the fields. A text that is not a valid
    // address throws AssertionFailure "Bad IP address string given to component (...)" and
    // leaves the fields as they were. Does not raise OnIPChange.
    void setText(const QString& dotted);

    bool acceptOctal() const { return acceptOctal_; }
    void setAcceptOctal(bool accept) { acceptOctal_ = accept; }

    QLineEdit* octetField(int index) const;

    QSize sizeHint() const override;

  signals:
    // After every key release in an octet field.
    void OnIPChange(CEditIPAddr* sender);
    // The input focus came into the control from another control of its window, or left it for
    // one (focus moving to another window, such as a message box, is neither).
    void entered();
    void exited();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum class Caret { AtStart, AtEnd, SelectAll };

    void OctetKeyDown(int index, QKeyEvent* event);
    void OctetKeyUp();
    void OctetChange(int index);
    void PanelClick();
    void DotClick(int index);
    void PanelExit();
    void ControlFocused(Qt::FocusReason reason);

    void layOut();
    void focusChanged(QWidget* old, QWidget* now);
    void focusOctet(int index, Caret caret);
    // Sets a field from the program: its change handler runs, but never moves the caret on.
    void setOctetText(int index, const QString& text);
    bool contains(const QWidget* widget) const;

    QFrame* panel_ = nullptr;
    std::array<QLineEdit*, 4> octets_{};
    std::array<QLabel*, 3> dots_{};
    bool acceptOctal_ = false;
    int settingText_ = 0;
    bool focusInside_ = false;
    QMetaObject::Connection focusConnection_;
};
