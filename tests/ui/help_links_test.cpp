// Help documents and author links: the digit code, the compile-time scrambler, where documents are
// looked for, and what is handed to the system.
#include "ui/help_links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/event_wait.h"
#include "support/widget_input.h"

namespace {

// Checks how links are stored as digits and how documents and links are opened. ScrambleLink turns
// a link into digits at compile time and Descramble turns them back at run time, three digits to a
// byte, with a key byte that depends on the position of the group. For opening, UrlRecorder
// registers itself as the handler of four URL schemes, so what OpenDocument and OpenLink hand over
// ends up in its list. The document tests run in a temporary working folder.
TEST(DescrambleTest, EmptyTextIsEmpty) { EXPECT_EQ(Descramble(""), ""); }

TEST(DescrambleTest, EveryThreeDigitsMakeOneCharacter) {
  for (std::size_t k : {1u, 2u, 7u, 40u}) {
    EXPECT_EQ(Descramble(std::string(3 * k, '5')).size(), k) << "3k digits give k characters";
  }
}

TEST(DescrambleTest, KeyDependsOnlyOnTheGroupAndHighPartsAreDropped) {
  // Group 0 with value 0 gives the key byte itself; 256 and 512 have the same low byte.
  const std::string plain = Descramble("000256512");
  // Asserted before the single bytes are read, since a shorter result would make the indexes below
  // run past its end.
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(plain[0]), LinkKeyByte(0));
  EXPECT_EQ(static_cast<unsigned char>(plain[1]), LinkKeyByte(1));
  EXPECT_EQ(static_cast<unsigned char>(plain[2]), LinkKeyByte(2));
  // 321 is 256 + 65, so both codes leave 65 in the low 8 bits, and both stand in group 0 and meet
  // the same key byte.
  EXPECT_EQ(Descramble("065")[0], Descramble("321")[0]) << "only the low 8 bits of a group count";
}

TEST(DescrambleTest, NonDigitsAreRefused) {
  // The code is a full group of three, so it is the letter and not the length that has to cause
  // the exception.
  EXPECT_THROW(Descramble("12a"), std::invalid_argument) << "a code with other characters is not a link";
}

// Links of every shape survive the compile-time scrambler and come back from the digits.
constexpr auto kWebCode = ScrambleLink("https://example.org/donate?amount=100&currency=RUB");
// Each Cyrillic letter is two bytes in UTF-8 and so takes six digits; the code length follows the
// bytes, not the letters.
constexpr auto kMailCode = ScrambleLink("mailto:автор@пример.рф?subject=printcal");
constexpr auto kRepeatCode = ScrambleLink("aaaaaaaaa");

TEST(ScrambleLinkTest, RoundTripsThroughDescramble) {
  EXPECT_EQ(Descramble(kWebCode.digits), "https://example.org/donate?amount=100&currency=RUB");
  EXPECT_EQ(Descramble(kMailCode.digits), "mailto:автор@пример.рф?subject=printcal") << "UTF-8 bytes survive";
  EXPECT_EQ(std::string(kWebCode.digits).size(), 3 * std::string("https://example.org/donate?amount=100&currency=RUB").size());
  EXPECT_EQ(std::string(kWebCode.digits).find_first_not_of("0123456789"), std::string::npos) << "the code is digits only";
}

TEST(ScrambleLinkTest, EqualCharactersDoNotRepeatTheirDigits) {
  const std::string digits = kRepeatCode.digits;
  // Nine equal letters give 27 digits and so eight comparisons, each of a group with the one
  // before it. Equal groups further apart would not fail here.
  for (std::size_t i = 3; i < digits.size(); i += 3) {
    EXPECT_NE(digits.substr(i, 3), digits.substr(i - 3, 3)) << "neighbouring equal characters look different";
  }
}

TEST(ScrambleLinkTest, AuthorLinksAreStoredScrambled) {
  const std::string donate = Descramble(DonateLinkCode);
  const std::string mail = Descramble(MailLinkCode);
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // "starts with".
  EXPECT_TRUE(donate.rfind("https://", 0) == 0 || donate.rfind("http://", 0) == 0) << "the donation link is a web page";
  EXPECT_EQ(mail.rfind("mailto:", 0), 0u) << "the letter link is a mail link";
  EXPECT_TRUE(QUrl(QString::fromStdString(donate), QUrl::StrictMode).isValid());
  EXPECT_EQ(DonateLinkCode.find_first_not_of("0123456789"), std::string::npos);
  // Any remainder would mean an incomplete last group.
  EXPECT_EQ(MailLinkCode.size() % 3, 0u);
}

// Takes the place of the system's handlers and keeps every URL it is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder() {
    for (const char* scheme : {"file", "https", "http", "mailto"}) {
      // The slot is named as text and looked up at run time, so renaming Open without changing
      // this string would still compile.
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
  }
  ~UrlRecorder() override {
    // The handlers are registered for the whole process, so this list must match the constructor's
    // to give each scheme back to the system.
    for (const char* scheme : {"file", "https", "http", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }

  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

class OpenDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_.path()));
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time work_ deletes it; Windows does not remove a folder that is current.
  void TearDown() override { QDir::setCurrent(previous_); }

  QTemporaryDir work_;
  QString previous_;
  UrlRecorder recorder_;
};

TEST_F(OpenDocumentTest, WorkingFolderComesFirst) {
  // Opening a file for writing creates no folders, so the document's subfolder has to exist first.
  ASSERT_TRUE(QDir(work_.path()).mkdir(QStringLiteral("utils")));
  QFile model(work_.filePath(kTowerModelDocument));
  ASSERT_TRUE(model.open(QIODevice::WriteOnly));
  model.close();
  OpenDocument(kTowerModelDocument);
  ASSERT_EQ(recorder_.opened.size(), 1);
  EXPECT_EQ(recorder_.opened[0], QUrl::fromLocalFile(QFileInfo(model).absoluteFilePath()))
      << "a document in the working folder is opened from there";
}

TEST_F(OpenDocumentTest, FallsBackToTheProgramsFolder) {
  // The build puts the documents beside the program, as the installation does.
  const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(kWiringDocument);
  // A precondition: a failure here points to the build not having copied the document, not to the
  // search.
  ASSERT_TRUE(QFile::exists(besideProgram));
  OpenDocument(kWiringDocument);
  ASSERT_EQ(recorder_.opened.size(), 1);
  EXPECT_EQ(recorder_.opened[0], QUrl::fromLocalFile(besideProgram))
      << "a working folder without the document falls back to the program's folder";
}

TEST_F(OpenDocumentTest, MissingDocumentIsSilent) {
  // Has to be in place before the call, so that a message box opened during it is seen.
  MessageBoxAnswerer answerer;
  OpenDocument(QStringLiteral("utils/Нет такого документа.pdf"));
  // Leaves time for a late opening or message to arrive; checked at once, the two expectations of
  // nothing could pass too early.
  WaitFor(50);
  EXPECT_TRUE(recorder_.opened.isEmpty()) << "nothing is opened";
  EXPECT_TRUE(answerer.seen().empty()) << "and nothing is reported";
}

TEST(OpenLinkTest, HandsTheLinkToTheSystem) {
  UrlRecorder recorder;
  OpenLink("mailto:автор@пример.рф?subject=printcal");
  OpenLink("https://example.org/donate");
  ASSERT_EQ(recorder.opened.size(), 2);
  EXPECT_EQ(recorder.opened[0].scheme(), QStringLiteral("mailto"));
  // path() gives the decoded text, so letters are compared with letters. Reading the bytes as
  // Latin-1 would turn each Cyrillic letter into two characters.
  EXPECT_EQ(recorder.opened[0].path(), QStringLiteral("автор@пример.рф")) << "the link is read as UTF-8";
  EXPECT_EQ(recorder.opened[1], QUrl(QStringLiteral("https://example.org/donate")));
}

}  // namespace

#include "help_links_test.moc"
