/*
 * Builds the port configuration window: a port list, a baud list and an Open/Close button. The
 * selection handlers keep portNumber_ and portSettings_ current, and the constructor runs them
 * once for COM1 at 38400 so the button works without any change by the user. The button either
 * closes an open port and tells the link, or opens the chosen port with those settings and hands
 * the link its BaudK, bits per byte and line details, showing a notice or a failure through the
 * notifier.
 */
#include "app/port_config_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "common/twips.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/port_naming.h"
#include "link/port_settings.h"
#include "link/serial_port_io.h"

namespace kelvara {

namespace {
// Appended to the chosen baud rate: "38400" becomes "38400,n,8,2".
const QString kSettingsTail = QStringLiteral(",n,8,2");
}

PortConfigWindow::PortConfigWindow(SerialPortIo& port, DriveLink& link, Notifier& notifier,
                                   QWidget* parent)
    : QWidget(parent), port_(port), link_(link), notifier_(notifier) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Com Config"));
  setFixedSize(TwipsSize(2700, 2700));

  auto* portLabel = new QLabel(QStringLiteral("Choose Serial Port:"), this);
  portLabel->setObjectName(QStringLiteral("Label1(0)"));
  portLabel->move(Twips(360), Twips(360));
  portList_ = new QComboBox(this);
  portList_->setObjectName(QStringLiteral("combo1(0)"));
  portList_->setGeometry(Twips(480), Twips(720), Twips(1215), portList_->sizeHint().height());
  // Each item's data is its port number, so "COM3" carries 3.
  for (int n = 1; n <= 12; ++n) portList_->addItem(QStringLiteral("COM%1").arg(n), n);
  portLabel->setBuddy(portList_);

  auto* baudLabel = new QLabel(QStringLiteral("Choose Baudrate:"), this);
  baudLabel->setObjectName(QStringLiteral("Label1(1)"));
  baudLabel->move(Twips(360), Twips(1320));
  baudList_ = new QComboBox(this);
  baudList_->setObjectName(QStringLiteral("combo1(1)"));
  baudList_->setGeometry(Twips(480), Twips(1680), Twips(1815), baudList_->sizeHint().height());
  baudList_->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
  baudLabel->setBuddy(baudList_);

  openPort_ = new QPushButton(this);
  openPort_->setObjectName(QStringLiteral("openPort"));
  openPort_->setGeometry(TwipsRect(840, 2280, 975, 375));

  connect(portList_, &QComboBox::currentIndexChanged, this, &PortConfigWindow::OnPortSelected);
  connect(baudList_, &QComboBox::currentIndexChanged, this, &PortConfigWindow::OnBaudSelected);
  connect(openPort_, &QPushButton::clicked, this, &PortConfigWindow::OnOpenPort);

  // Load: COM1 at 38400, whatever was chosen before; the selections take effect as the
  // user's would.
  portList_->setCurrentIndex(0);
  baudList_->setCurrentIndex(2);
  // Called directly: the port list already shows index 0, so setting it again emits no change
  // signal.
  OnPortSelected(0);
  OnBaudSelected(2);
  openPort_->setText(port_.IsOpen() ? QStringLiteral("Close") : QStringLiteral("Open"));
}

void PortConfigWindow::OnPortSelected(int index) {
  if (index >= 0) portNumber_ = portList_->itemData(index).toInt();
}

void PortConfigWindow::OnBaudSelected(int index) {
  if (index >= 0) portSettings_ = baudList_->itemText(index) + kSettingsTail;
}

void PortConfigWindow::OnOpenPort() {
  if (port_.IsOpen()) {
    port_.Close();
    link_.LineClosed();
    openPort_->setText(QStringLiteral("Open"));
    return;
  }
  const QString device = ResolveComPort(portNumber_);
  const PortOpenResult result = port_.Open(device, portSettings_);
  if (result.ok) {
    const auto settings = ParsePortSettings(portSettings_);
    // If the settings text does not parse, the link gets 11 bits per byte and baud 0; BaudK is
    // computed from the same text.
    link_.LineOpened(static_cast<std::int16_t>(BaudKFromSettings(portSettings_)),
                     settings ? BitsPerByte(*settings) : 11,
                     LineInfo{QStringLiteral("COM%1").arg(portNumber_), result.device,
                              settings ? settings->baud : 0});
    openPort_->setText(QStringLiteral("Close"));
    if (!result.notice.isEmpty()) {
      notifier_.Show({result.notice, text::kPromptTitle, MessageIcon::Information});
    }
    return;
  }
  QString details = result.reason;
  // When no device name was resolved, the details name the COM port instead of repeating the open
  // call's reason.
  if (device.isEmpty()) {
    details = QStringLiteral("COM%1 is not present on this computer.").arg(portNumber_);
  }
  notifier_.Show({kOpenFailed, kOpenFailedTitle, MessageIcon::Exclamation, details});
}

}  // namespace kelvara
