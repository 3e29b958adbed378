#pragma once
// CAboutDlg: the About box, laid out from its template's dialog units.
#include <QDialog>

class QLabel;
class QPushButton;

namespace stelvane::qt {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
  QLabel* Icon() const { return icon_; }
  QLabel* Line() const { return line_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QLabel* icon_;
  QLabel* line_;
  QPushButton* ok_;
};

}  // namespace stelvane::qt
