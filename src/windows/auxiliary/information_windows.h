#pragma once
// The two "About" windows: product information and the maker's contact details. Fixed texts,
// fixed in place at the same spot of the workspace.
#include <QPoint>
#include <QWidget>

namespace kelvara {

// Where both windows stand: 4000 twips from the left, 1480 from the top of the workspace.
QPoint InformationWindowPlace();

// "Talvenor Servo" (Dialog).
class ProductInfoWindow : public QWidget {
 public:
  explicit ProductInfoWindow(QWidget* parent = nullptr);
};

// "Contact Us" (Info).
class ContactWindow : public QWidget {
 public:
  explicit ContactWindow(QWidget* parent = nullptr);
};

}  // namespace kelvara
