#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "Incompatible File": asks whether a configuration file of an older layout is to be converted
// into the working copy. Created once at start-up and reused; it keeps nothing between uses.
class TtheConvertForm : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 281;
    static constexpr int kClientHeight = 113;
    static constexpr const char* kCaption = "Incompatible File";
    static constexpr const char* kText = "Selected file is Incompatible";

    explicit TtheConvertForm(QWidget* parent = nullptr);

    // Shows the dialog modally, centred on its owner; true after "Convert". "Cancel", Escape and
    // closing the window by its frame all answer false.
    bool askToConvert();

  private:
    QLabel* Image1;
    QLabel* Label1;
    QPushButton* ConvertBtn;
    QPushButton* CancelBtn;
};
