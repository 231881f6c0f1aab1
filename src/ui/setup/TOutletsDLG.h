#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QPushButton;

// A dialog of eight check boxes over an 8-bit mask, box n standing for bit n-1. The caller sets
// the mask before showing the dialog and reads it after "Ok"; "Cancel" leaves it as it was.
// Select Outlets and Select Groups differ only in how they caption and show the boxes.
class MaskDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 193;
    static constexpr int kClientHeight = 241;
    static constexpr int kBoxCount = 8;

    void setMask(quint8 mask) { mask_ = mask; }
    quint8 mask() const { return mask_; }
    // Shows the dialog modally with the boxes ticked from the mask; true after "Ok".
    bool execModal();

  protected:
    MaskDialog(const char* name, const QString& title, QWidget* parent);

    // Box n = 1..8.
    QCheckBox* box(int n) const { return boxes_[static_cast<size_t>(n - 1)]; }
    QPushButton* okButton() const { return OkBTN; }
    void showEvent(QShowEvent* event) override;

  private:
    void OkBTNClick();

    std::array<QCheckBox*, kBoxCount> boxes_{};
    QPushButton* OkBTN;
    QPushButton* CancelBTN;
    quint8 mask_ = 0;
};

// "Select Outlets": the outlets a user or a group may switch (bit i = outlet i+1).
class TOutletsDLG : public MaskDialog {
    Q_OBJECT

  public:
    explicit TOutletsDLG(QWidget* parent = nullptr);

    // Captions of CheckBox1..8, in order; a missing name leaves its caption as it is.
    void setOutletNames(const QStringList& names);
};
