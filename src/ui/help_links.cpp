// Help documents and author links: documents are opened from the working folder or the program's
// data folder, links from their scrambled digit text.
#include "ui/help_links.h"

#include <QDesktopServices>
#include <QUrl>
#include <stdexcept>

namespace {

constexpr std::size_t kDigitsPerCharacter = 3;
constexpr unsigned kLowByteMask = 0xFF;

// The build settings are read only here, at compile time.
constexpr auto kDonateDigits = ScrambleLink(PRINTCAL_DONATE_URL);
constexpr auto kMailDigits = ScrambleLink(PRINTCAL_MAIL_URL);

}  // namespace

const std::string DonateLinkCode = kDonateDigits.digits;
const std::string MailLinkCode = kMailDigits.digits;

std::string Descramble(const std::string& digits) {
  std::string plain;
  // A group starts wherever at least two digits remain; a shorter last group reads what is there.
  for (std::size_t pos = 0, group = 0; pos + 1 < digits.size(); pos += kDigitsPerCharacter, ++group) {
    unsigned value = 0;
    for (const char c : digits.substr(pos, kDigitsPerCharacter)) {
      if (c < '0' || c > '9') throw std::invalid_argument("'" + digits + "' не является цифровым кодом.");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    plain += static_cast<char>((value & kLowByteMask) ^ LinkKeyByte(group));
  }
  return plain;
}

void OpenDocument(const QString& relativePath) {
  const QString document = FindDataFile(relativePath);
  if (!document.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(document));
}

void OpenLink(const std::string& link) { QDesktopServices::openUrl(QUrl(QString::fromUtf8(link))); }
