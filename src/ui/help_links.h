// Help documents beside the program and the two author links, kept scrambled in the binary.
#pragma once

#include <QString>
#include <string>

std::string Descramble(const std::string& digits);
extern const std::string DonateLinkCode;
extern const std::string MailLinkCode;

// Relative names of the two documents.
inline const QString kTowerModelDocument = QStringLiteral("utils/Температурный столб.stl");
inline const QString kWiringDocument = QStringLiteral("utils/Схема подключения MKS.jpg");

// Opens a document found in the working folder, else beside the program; nothing is reported when
// it is missing or cannot be opened.
void OpenDocument(const QString& relativePath);
// Opens a link (web page or mailto) with the system's handler; the result is not examined.
void OpenLink(const std::string& link);
