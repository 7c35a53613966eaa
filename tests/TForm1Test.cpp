#include "QtPrinters.h"
#include "TForm1.h"

#include "BatchError.h"
#include "FaultyVolume.h"
#include "FormFit.h"
#include "ImageFile.h"
#include "MessageBoxes.h"
#include "Folder.h"
#include "ModalBoxCloser.h"
#include "ScratchVolume.h"
#include "TestDeadline.h"
#include "TestImage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <csignal>

#include <sys/stat.h>

namespace {

const QString kCaption = QStringLiteral("どうでもいいけど");

// The real form beside a temporary "program", with a clock that says 9:05:07 and then
// 9:06:52 and a free-space probe that reports `free`.
class TForm1Test : public testing::Test
{
protected:
    TForm1Test()
        : form({QFile::encodeName(program.path()).toStdString(), [this] { return times.takeFirst().toStdString(); },
                [this](const Folder &) { return free; }})
    {
        form.show();
    }

    template <typename T = QWidget>
    T *control(const char *name)
    {
        T *found = form.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString count() { return control<QLabel>("Label0")->text(); }
    void click(const char *button, int clicks = 1)
    {
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(control(button), Qt::LeftButton);
    }
    // Clicks execute and expects the run to end in the application's error box saying `text` (as
    // expectErrorBox says), the bar hidden with it.
    template <typename Text>
    void executeExpectingErrorBox(const Text &text);
    QStringList folders() const
    {
        return QDir(program.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList filesIn(const char *folder) const
    {
        return QDir(program.filePath(QString::fromLatin1(folder))).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir program;
    qint32 free = 100000;
    QStringList times{QStringLiteral("9:05:07"), QStringLiteral("9:06:52")};
    TForm1 form;
};

struct ControlCase
{
    const char *name;
    QRect geometry;
    const char *text; // nullptr: the control has none
};

class FormDescription : public TForm1Test, public testing::WithParamInterface<ControlCase>
{
};

TEST_P(FormDescription, PlacesTheControlWithItsCaption)
{
    const ControlCase &c = GetParam();
    QWidget *widget = control(c.name);
    ASSERT_NE(widget, nullptr);
    // A control moves right only to make room for a wider neighbour; see MovesOnlyWhatItMust.
    EXPECT_EQ(widget->y(), c.geometry.y());
    EXPECT_GE(widget->x(), c.geometry.x());
    EXPECT_EQ(widget->height(), c.geometry.height());
    EXPECT_GE(widget->width(), c.geometry.width());
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        EXPECT_EQ(label->text().toStdString(), c.text);
        EXPECT_TRUE(label->autoFillBackground());
        EXPECT_EQ(label->palette().color(QPalette::Window), QColor(Qt::white));
        EXPECT_LE(captionWidth(label, label->text()), uncoveredWidth(label)) << "text cut off";
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        EXPECT_EQ(button->text().toStdString(), c.text);
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        EXPECT_EQ(widget->width(), c.geometry.width());
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect inside = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(captionWidth(button, button->text()), inside.width()) << "caption cut off";
    } else {
        EXPECT_EQ(widget->width(), c.geometry.width());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Unit1, FormDescription,
    testing::Values(ControlCase{"Btn0", QRect(56, 32, 75, 25), "execute"},
                    ControlCase{"Label1", QRect(24, 96, 139, 12), "840X630 32bit画像(約2BM)"},
                    ControlCase{"Label0", QRect(72, 112, 34, 16), "400"},
                    ControlCase{"Label2", QRect(104, 112, 17, 16), "枚"},
                    ControlCase{"BtnUD00", QRect(80, 128, 17, 17), "↑"},
                    ControlCase{"BtnUD01", QRect(97, 128, 17, 17), "↓"},
                    ControlCase{"PB0", QRect(24, 160, 150, 16), nullptr}));

// "1000" is wider than the designed label in the fonts at hand; "枚" must not cover any of it.
TEST_F(TForm1Test, EveryCountTheButtonsReachShowsWholeBesideItsUnit)
{
    auto *label = control<QLabel>("Label0");
    click("BtnUD01", 8);
    for (int step = 0; step < 20; ++step, click("BtnUD00")) {
        EXPECT_LE(captionWidth(label, count()), uncoveredWidth(label)) << count().toStdString();
    }
    EXPECT_EQ(count(), QStringLiteral("1000"));
    auto *unit = control<QLabel>("Label2");
    EXPECT_LE(captionWidth(unit, unit->text()), uncoveredWidth(unit));
    EXPECT_LE(unit->x() + unit->width(), form.width()) << "the unit runs off the form";
}

TEST_F(TForm1Test, MovesOnlyWhatItMust)
{
    auto *count = control<QLabel>("Label0");
    auto *unit = control<QLabel>("Label2");
    // Designed: the unit at 104, over the count's last two pixels.
    EXPECT_EQ(unit->x(), std::max(104, count->x() + captionWidth(count, QStringLiteral("1000"))));
    EXPECT_EQ(count->x() + uncoveredWidth(count), unit->x());
}

struct PlaceCase
{
    QRect frame;
    QRect available;
    QPoint placed;
};

class PlaceInside : public testing::TestWithParam<PlaceCase>
{
};

TEST_P(PlaceInside, MovesTheWindowJustEnoughToShowItWhole)
{
    EXPECT_EQ(placeInside(GetParam().frame, GetParam().available), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceInside,
    testing::Values(PlaceCase{QRect(352, 113, 204, 230), QRect(0, 0, 1024, 768), QPoint(352, 113)}, // as designed
                    PlaceCase{QRect(352, 113, 204, 230), QRect(0, 0, 512, 384), QPoint(308, 113)}, // scale 2 on 1024 x 768
                    PlaceCase{QRect(352, 113, 204, 230), QRect(0, 0, 400, 300), QPoint(196, 70)},
                    PlaceCase{QRect(352, 113, 204, 230), QRect(0, 30, 1024, 738), QPoint(352, 113)}, // a panel on top
                    PlaceCase{QRect(352, 113, 204, 230), QRect(1024, 0, 800, 600), QPoint(1024, 113)}, // a second screen
                    PlaceCase{QRect(352, 113, 204, 230), QRect(0, 0, 150, 200), QPoint(0, 0)})); // too small: top-left shows

TEST_F(TForm1Test, OpensAtItsDesignedPlaceWhereTheScreenHoldsIt)
{
    EXPECT_EQ(form.pos(), QPoint(352, 113));
    EXPECT_TRUE(form.screen()->availableGeometry().contains(form.geometry()));
}

struct KeyCase
{
    const char *button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *count;
};

class KeysOnAFocusedButton : public TForm1Test, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeysOnAFocusedButton, PressIt)
{
    const KeyCase &c = GetParam();
    QWidget *button = control(c.button);
    button->setFocus();
    QTest::keyClick(button, c.key, c.modifiers);
    EXPECT_EQ(count().toStdString(), c.count);
}

INSTANTIATE_TEST_SUITE_P(ReturnEnterSpace, KeysOnAFocusedButton,
                         testing::Values(KeyCase{"BtnUD00", Qt::Key_Return, Qt::NoModifier, "450"},
                                         KeyCase{"BtnUD00", Qt::Key_Enter, Qt::KeypadModifier, "450"},
                                         KeyCase{"BtnUD00", Qt::Key_Space, Qt::NoModifier, "450"},
                                         KeyCase{"BtnUD01", Qt::Key_Return, Qt::NoModifier, "350"},
                                         KeyCase{"BtnUD01", Qt::Key_Enter, Qt::KeypadModifier, "350"},
                                         KeyCase{"BtnUD01", Qt::Key_A, Qt::NoModifier, "400"}));

TEST_F(TForm1Test, ReturnOnExecuteStartsARun)
{
    click("BtnUD01", 7);
    control("Btn0")->setFocus();
    ModalBoxCloser closer;
    QTest::keyClick(control("Btn0"), Qt::Key_Return);
    ASSERT_EQ(closer.boxes().size(), 1);
    EXPECT_EQ(closer.boxes().first().text, QStringLiteral("9:05:07 - 9:06:52"));
    EXPECT_EQ(filesIn("kuzu000").size(), 50);
}

TEST_F(TForm1Test, StartsAsTheFormDescriptionSays)
{
    EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
    EXPECT_TRUE(control("PB0")->isHidden());
    EXPECT_EQ(QFontInfo(form.font()).family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(control("Label0")->font().pixelSize(), 16);
    EXPECT_EQ(control("Label2")->font().pixelSize(), 16);
    QStringList tabOrder;
    for (QWidget *w = control("Btn0"); tabOrder.size() < 3; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder << w->objectName();
    EXPECT_EQ(tabOrder, (QStringList{QStringLiteral("Btn0"), QStringLiteral("BtnUD00"), QStringLiteral("BtnUD01")}));
}

struct CountCase
{
    const char *button;
    int clicks;
    const char *count;
};

class CountButtons : public TForm1Test, public testing::WithParamInterface<CountCase>
{
};

TEST_P(CountButtons, StepByFiftyBetweenFiftyAndAThousand)
{
    click(GetParam().button, GetParam().clicks);
    EXPECT_EQ(count().toStdString(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(FromFourHundred, CountButtons,
                         testing::Values(CountCase{"BtnUD00", 1, "450"}, CountCase{"BtnUD00", 7, "750"},
                                         CountCase{"BtnUD00", 12, "1000"}, CountCase{"BtnUD00", 20, "1000"},
                                         CountCase{"BtnUD01", 1, "350"}, CountCase{"BtnUD01", 7, "50"},
                                         CountCase{"BtnUD01", 12, "50"}));

TEST_F(TForm1Test, DownThenUpFromTheFloorComesBackInFifties)
{
    click("BtnUD01", 9);
    click("BtnUD00", 2);
    EXPECT_EQ(count(), QStringLiteral("150"));
}

// The bar shows the count of finished files, painted at most once a frame, and ends full.
TEST_F(TForm1Test, ARunShowsItsProgressAndEndsRestoredWithTheTimes)
{
    click("BtnUD01", 7);
    auto *bar = control<QProgressBar>("PB0");
    QList<int> steps;
    bool busyWhileStepping = true;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        steps << value;
        busyWhileStepping &= value == 0 || (bar->isVisible() && bar->maximum() == 50 && QGuiApplication::overrideCursor());
    });
    ModalBoxCloser closer([bar] { return bar->isVisible() ? QStringLiteral("bar shown") : QString(); });

    click("Btn0");

    ASSERT_EQ(closer.boxes().size(), 1);
    const SeenBox &box = closer.boxes().first();
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.text, QStringLiteral("9:05:07 - 9:06:52"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_FALSE(box.busyCursor);
    EXPECT_EQ(box.noted, QString());
    EXPECT_EQ(box.parent, &form);
    EXPECT_GE(box.width, titleBarWidth(box.caption));

    const QList<int> shown = steps.mid(steps.indexOf(0));
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
                std::adjacent_find(shown.begin(), shown.end()) == shown.end())
        << "the bar went back or stood still";
    EXPECT_EQ(shown.last(), 50);
    EXPECT_TRUE(busyWhileStepping);
    EXPECT_EQ(filesIn("kuzu000").size(), 50);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

struct PlainBoxCase
{
    qint32 free;
    int foldersTaken;
    const char *text;
    const char *caption;
};

class PlainBoxes : public TForm1Test, public testing::WithParamInterface<PlainBoxCase>
{
};

TEST_P(PlainBoxes, ShowTheirTextAndCaptionWithoutAnIcon)
{
    free = GetParam().free;
    for (int number = 0; number < GetParam().foldersTaken; ++number)
        ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("kuzu%1").arg(number, 3, 10, QLatin1Char('0'))));
    ModalBoxCloser closer;
    click("Btn0");
    ASSERT_EQ(closer.boxes().size(), 1);
    EXPECT_EQ(closer.boxes().first().text.toStdString(), GetParam().text);
    EXPECT_EQ(closer.boxes().first().caption.toStdString(), GetParam().caption);
    EXPECT_EQ(closer.boxes().first().icon, QMessageBox::NoIcon);
    EXPECT_FALSE(closer.boxes().first().busyCursor);
    EXPECT_EQ(closer.boxes().first().parent, &form);
    EXPECT_GE(closer.boxes().first().width, titleBarWidth(closer.boxes().first().caption)) << "caption cut short";
}

INSTANTIATE_TEST_SUITE_P(Refusals, PlainBoxes,
                         testing::Values(PlainBoxCase{1299, 0, "2MBX400枚なんて無茶だ、やめろ", "ハードディスクの残1299MB"},
                                         PlainBoxCase{100000, 1000, "とりあえず作りすぎた無駄フォルダ削除してくれ",
                                                      "どうでもいいけど"}));

// The application's error box for a failure, over the form, its text (lines joined) matching
// `text`; the window must be usable when it shows.
void expectErrorBox(const ModalBoxCloser &closer, const QRegularExpression &text, const QWidget *form)
{
    ASSERT_EQ(closer.boxes().size(), 1);
    const SeenBox &box = closer.boxes().first();
    EXPECT_TRUE(text.match(QString(box.text).remove(QLatin1Char('\n'))).hasMatch())
        << box.text.toStdString() << "\nis not\n" << text.pattern().toStdString() << "\n(the box may only break lines)";
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.caption, QCoreApplication::applicationName());
    EXPECT_FALSE(box.busyCursor);
    EXPECT_EQ(box.noted, QString()) << "progress bar still shown";
    EXPECT_EQ(box.parent, form) << "the error box must open over the form, whichever window is active";
    EXPECT_GE(box.width, titleBarWidth(box.caption));
}

// The same for a text known whole.
void expectErrorBox(const ModalBoxCloser &closer, const QString &text, const QWidget *form)
{
    expectErrorBox(closer, QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(text))), form);
}

template <typename Text>
void TForm1Test::executeExpectingErrorBox(const Text &text)
{
    auto *bar = control<QProgressBar>("PB0");
    ModalBoxCloser closer([bar] { return bar->isVisible() ? QStringLiteral("bar shown") : QString(); });
    click("Btn0");
    expectErrorBox(closer, text, &form);
    EXPECT_TRUE(bar->isHidden());
}

// The program's folder gone (a USB stick pulled) before the click.
TEST_F(TForm1Test, AFolderThatCannotBeReachedShowsTheErrorBoxAndTheProgramGoesOn)
{
    ASSERT_TRUE(QDir(program.path()).removeRecursively());
    executeExpectingErrorBox(QStringLiteral("Cannot open folder \"%1\". No such file or directory").arg(program.path()));
    click("BtnUD00");
    EXPECT_EQ(count(), QStringLiteral("450"));
    EXPECT_TRUE(form.isVisible());
}

// On a volume that says it has room it does not have.
TEST_F(TForm1Test, AFullDiskShowsTheErrorBoxWithTheFileAfterHidingTheBar)
{
    FaultyVolume lying(program.path(), {QStringLiteral("--lie"), QStringLiteral("space")});
    if (!lying.isMounted())
        GTEST_SKIP() << lying.reason().toStdString();
    ScratchVolume volume(ScratchVolume::Tmpfs, lying.backingPath(), 5 << 20);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    auto *bar = control<QProgressBar>("PB0");
    ModalBoxCloser closer([bar] { return bar->isVisible() ? QStringLiteral("bar shown") : QString(); });
    click("Btn0");
    // Two files fit; which one runs out first depends on the writers' timing.
    ASSERT_EQ(closer.boxes().size(), 1);
    const QDir written(program.filePath(QStringLiteral("kuzu000")));
    QStringList cut;
    for (const QString &name : written.entryList(QDir::Files, QDir::Name))
        if (QFileInfo(written.filePath(name)).size() < 2116854)
            cut << written.filePath(name);
    ASSERT_FALSE(cut.isEmpty());
    const QString failed = QFileInfo(cut.first()).fileName();
    EXPECT_TRUE(failed == QStringLiteral("0001.bmp") || failed == QStringLiteral("0002.bmp") || failed == QStringLiteral("0003.bmp"))
        << failed.toStdString();
    // Two writers short of room at once: both files are named.
    const QString also = cut.size() == 1 ? QString()
                                         : QStringLiteral("; %1 is cut short too").arg(cut.last());
    expectErrorBox(closer, QStringLiteral("Cannot write file \"%1\". No space left on device%2").arg(cut.first(), also), &form);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A volume that keeps only the first 5 files' worth of what it is given, and gives back the first
// file's for the rest, as a fake flash drive that wraps: the window's run reads back as it writes,
// and ends with the error box saying the drive lies, as the command line says it.
TEST_F(TForm1Test, ADriveThatLiesShowsTheErrorBoxSayingSo)
{
    FaultyVolume volume(program.path(), {QStringLiteral("--lose-after"), QString::number(5 * 2116854LL)});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    click("BtnUD01", 7);
    executeExpectingErrorBox(QRegularExpression(QStringLiteral("^The drive gave back other data than it was given after [\\d.]+ MB written: it "
                                                               "holds about [\\d.]+ MB, not the [\\d.]+ [MGT]B it reports$")));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

struct FaultCase
{
    const char *option;
    const char *value;
    qint64 failedLeast; // what the failing file 0003.bmp holds afterwards, at least and at most:
    qint64 failedMost;  // up to where the disk failed, in whatever pieces it was written
};

class DiskFaults : public TForm1Test, public testing::WithParamInterface<FaultCase>
{
};

// A disk that fails midway through a run (a write or a close that says EIO, as a failing
// network or USB disk does): the error box names the file and the reason once the window is
// usable again, every earlier file is whole, and the failed one holds no space past its bytes.
TEST_P(DiskFaults, EndTheRunAtTheFileLeavingEarlierFilesWholeAndNothingReserved)
{
    const FaultCase &c = GetParam();
    FaultyVolume volume(program.path(), {QString::fromLatin1(c.option), QString::fromLatin1(c.value)});
    if (!volume.isMounted())
        GTEST_SKIP() << volume.reason().toStdString();
    click("BtnUD01", 7);
    executeExpectingErrorBox(QStringLiteral("Cannot write file \"%1/kuzu000/0003.bmp\". Input/output error").arg(program.path()));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    click("BtnUD00");
    EXPECT_EQ(count(), QStringLiteral("100"));

    // Files after the failing one may have been handed out before it failed; they were finished.
    const QDir written(volume.backingPath() + QStringLiteral("/kuzu000"));
    const QStringList names = written.entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names.mid(0, 3),
              (QStringList{QStringLiteral("0001.bmp"), QStringLiteral("0002.bmp"), QStringLiteral("0003.bmp")}));
    for (const QString &name : names.mid(3))
        EXPECT_EQ(QFileInfo(written.filePath(name)).size(), 2116854) << name.toStdString() << " was left unfinished";
    QTemporaryDir reference;
    const Folder referenceFolder = Folder::open(QFile::encodeName(reference.path()).toStdString());
    TestImage image;
    for (int serial : {1, 2}) {
        writeImageFile(image, serial, referenceFolder);
        const QString name = QString::fromStdString(TestImage::fileName(serial));
        QFile file(written.filePath(name)), expected(reference.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == expected.readAll()) << name.toStdString() << " is not whole";
    }
    struct stat failed {};
    ASSERT_EQ(::stat(QFile::encodeName(written.filePath(QStringLiteral("0003.bmp"))).constData(), &failed), 0);
    EXPECT_GE(failed.st_size, c.failedLeast);
    EXPECT_LE(failed.st_size, c.failedMost);
    constexpr qint64 kBlock = 4096;
    EXPECT_LE(qint64(failed.st_blocks) * 512, (qint64(failed.st_size) + kBlock - 1) / kBlock * kBlock)
        << "space reserved past the file's bytes";
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFaults,
                         testing::Values(FaultCase{"--fail-write", "0003.bmp@1000000", 0, 1000000},
                                         FaultCase{"--fail-close", "0003.bmp", 2116854, 2116854}));

TEST_F(TForm1Test, ACountThatIsNotANumberShowsTheConversionError)
{
    control<QLabel>("Label0")->setText(QStringLiteral("abc"));
    ModalBoxCloser closer;
    click("BtnUD00");
    expectErrorBox(closer, QStringLiteral("'abc' is not a valid integer value"), &form);
}

// Input that arrives while a run holds the window is dropped, not replayed after it.
TEST_F(TForm1Test, InputDuringARunIsDropped)
{
    click("BtnUD01", 7);
    auto *bar = control<QProgressBar>("PB0");
    QWidget *up = control("BtnUD00");
    QWidget *execute = control("Btn0");
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value != 1)
            return;
        const QPointF centre = QRectF(up->rect()).center();
        const QPointF global = up->mapToGlobal(centre);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(up, new QMouseEvent(type, centre, global, Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
        execute->setFocus();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(execute, new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        QCoreApplication::postEvent(&form, new QCloseEvent);
    });
    ModalBoxCloser closer;
    click("Btn0");
    QCoreApplication::processEvents();

    EXPECT_EQ(closer.boxes().size(), 1);
    EXPECT_EQ(count(), QStringLiteral("50"));
    EXPECT_EQ(folders(), QStringList{QStringLiteral("kuzu000")});
    EXPECT_TRUE(form.isVisible());
}

// The form, set to 50 images, beside a folder on a disk that goes to sleep at 0003.bmp's first write.
class StalledDisk : public TForm1Test
{
protected:
    void SetUp() override
    {
        volume.emplace(program.path(), gate.option(QStringLiteral("0003.bmp")));
        if (!volume->isMounted())
            GTEST_SKIP() << volume->reason().toStdString();
        click("BtnUD01", 7);
    }

    StallGate gate;
    std::optional<FaultyVolume> volume; // unmounted before the gate goes
};

// A disk that goes to sleep mid-run (a USB disk, a hung share): the window thread still turns its
// event loop every frame, so it paints and answers its desktop; the bar is up from the click.
TEST_F(StalledDisk, TheWindowKeepsAnswering)
{
    auto *bar = control<QProgressBar>("PB0");
    int turnsWhileStalled = 0;
    bool barShown = true;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (!gate.reached() || turnsWhileStalled >= 20)
            return;
        barShown &= bar->isVisible();
        // Twenty turns of the loop while no write can finish, then the disk wakes up.
        if (++turnsWhileStalled == 20)
            gate.open();
    });
    turns.start(5);
    // Should the loop stand still, nothing here would open the gate; it opens by itself in time
    // for the closing box to be closed.
    ModalBoxCloser closer;
    click("Btn0");

    EXPECT_GE(turnsWhileStalled, 20) << "the event loop stood still while the disk stalled";
    EXPECT_TRUE(barShown);
    ASSERT_EQ(closer.boxes().size(), 1);
    EXPECT_EQ(closer.boxes().first().text, QStringLiteral("9:05:07 - 9:06:52"));
    EXPECT_EQ(QDir(volume->backingPath() + QStringLiteral("/kuzu000")).entryList(QDir::Files).size(), 50);
}

// A logout or a kill while the disk sleeps: the files under way are cut and keep nothing past
// their bytes, no box comes up, and the program ends with 128 + the signal.
TEST_F(StalledDisk, ASignalDuringARunCutsItsFilesAndEndsTheProgram)
{
    QTimer signal;
    QObject::connect(&signal, &QTimer::timeout, [&] {
        if (gate.reached() && signal.isActive()) {
            signal.stop();
            std::raise(SIGTERM);
        }
    });
    signal.start(5);
    ModalBoxCloser closer;
    QTimer::singleShot(0, [this] { click("Btn0"); });
    // Should the signal not end the program, the gate opens by itself and the run goes on to its
    // end; the loop is then left here, before the test's time is up.
    QTimer giveUp;
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (TestDeadline::passed())
            QApplication::exit(-1);
    });
    giveUp.start(100);
    const int exitCode = QApplication::exec();
    gate.open();

    EXPECT_EQ(exitCode, 128 + SIGTERM) << "-1: the program had not ended when the test's time ran out";
    EXPECT_TRUE(closer.boxes().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const QDir written(volume->backingPath() + QStringLiteral("/kuzu000"));
    const QStringList names = written.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 3);
    EXPECT_LT(names.size(), 50);
    for (const QString &name : names) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(written.filePath(name)).constData(), &status), 0);
        EXPECT_LE(qint64(status.st_blocks) * 512, (qint64(status.st_size) + 4095) / 4096 * 4096) << name.toStdString();
    }
}

// A folder name of some 180 characters with no space in it: the error box shows the whole path,
// broken over lines, and fits the screen.
TEST_F(TForm1Test, ALongPathInTheErrorBoxWrapsInsideTheScreen)
{
    const QString deep = program.filePath(QString(180, QLatin1Char('x'))); // not there
    TForm1 there({QFile::encodeName(deep).toStdString(), [] { return std::string("9:05:07"); },
                  [](const Folder &) { return 100000; }});
    there.show();
    ModalBoxCloser closer;
    QTest::mouseClick(there.findChild<QWidget *>(QStringLiteral("Btn0")), Qt::LeftButton);
    ASSERT_EQ(closer.boxes().size(), 1);
    const SeenBox &box = closer.boxes().first();
    EXPECT_EQ(QString(box.text).remove(QLatin1Char('\n')),
              QStringLiteral("Cannot open folder \"%1\". No such file or directory").arg(deep));
    EXPECT_GE(box.text.count(QLatin1Char('\n')), 1);
    EXPECT_LE(box.width, there.screen()->availableGeometry().width()) << "the box runs off the screen";
}

struct BreakCase
{
    const char *text;
    int width; // in average characters
};

class BrokenToWidth : public testing::TestWithParam<BreakCase>
{
};

TEST_P(BrokenToWidth, OnlyAddsLineBreaksAndEveryLineFits)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int width = GetParam().width * metrics.averageCharWidth();
    const QString text = QString::fromUtf8(GetParam().text);
    const QString broken = brokenToWidth(text, font, width);
    EXPECT_EQ(QString(broken).remove(QLatin1Char('\n')), QString(text).remove(QLatin1Char('\n')));
    for (const QString &line : broken.split(QLatin1Char('\n')))
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenToWidth,
    testing::Values(BreakCase{"Cannot create folder \"/tmp/x\". File exists", 80},
                    BreakCase{"Cannot write file \"/mnt/usb/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/kuzu000/0001.bmp\". No space left on device", 40},
                    BreakCase{"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 20},
                    BreakCase{"two\nparagraphs, the second one long enough to need breaking somewhere", 25},
                    BreakCase{"", 10}));

} // namespace
