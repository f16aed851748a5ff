// The Credential Manager store as the program's processes meet it: values of any length kept
// whole, values of the program's earlier versions still read, and two writers of one key (the main
// window and norvu_cli.exe, or two viewer windows) never leaving a mix of their values' parts for
// a reader.
#include "platform/windows/credential_manager_secure_store.h"
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

#include <cstdio>
#include <string_view>

namespace norvu {
namespace {

// Of this run alone, shared with its writer processes: a run cut short leaves nothing that the
// next one counts.
const QString run = qEnvironmentVariable(
    "NORVU_TEST_STORE_RUN", QString::number(QRandomGenerator::system()->generate64(), 16));
const QString key = QStringLiteral("windows-store-test-%1-v1").arg(run);

// The program's credentials of the test's key, whatever their part.
int credentialsOfKey() {
    DWORD count = 0;
    PCREDENTIALW* found = nullptr;
    const std::wstring filter = (QStringLiteral("NorvuZedezar/") + key + u'*').toStdWString();
    if (!CredEnumerateW(filter.c_str(), 0, &count, &found)) {
        return 0;
    }
    CredFree(found);
    return static_cast<int>(count);
}

class CredentialManagerSecureStoreTest : public ::testing::Test {
  protected:
    void TearDown() override { test::runTask(store.remove(key)); }
    CredentialManagerSecureStore store;
};

// The credentials of a value after the first: those that hold the rest of its bytes.
qsizetype laterParts(const QString& value) {
    const qsizetype part = CredentialManagerSecureStore::partBytes;
    const qsizetype rest = std::max<qsizetype>(
        0, value.toUtf8().size() - CredentialManagerSecureStore::firstPartBytes);
    return (rest + part - 1) / part;
}

TEST_F(CredentialManagerSecureStoreTest, KeepsValuesOfAnyLengthWholeAndNoPartTooMany) {
    const qsizetype part = CredentialManagerSecureStore::partBytes;
    QString previous;
    for (const QString& value :
         {QString(), QStringLiteral("short"), QString(part - 1, u'a'), QString(part, u'b'),
          QString(part + 1, u'c'), QString(10 * part + 7, u'd'),
          QStringLiteral("Caf\u00e9 \u00dcber \U0001F600 ").repeated(200), QStringLiteral("end"),
          QStringLiteral("end")}) {
        test::runTask(store.write(key, value));
        EXPECT_EQ(test::runTask(store.read(key)), value) << value.size();
        // The value before keeps its parts until the next write, for a reader that began with it.
        EXPECT_EQ(credentialsOfKey(), 1 + laterParts(value) + laterParts(previous)) << value.size();
        previous = value;
    }
    test::runTask(store.write(key, QString(5 * part, u'e')));
    test::runTask(store.remove(key));
    EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
    EXPECT_EQ(credentialsOfKey(), 0);
}

// As the program's earlier versions wrote a long value: the first part under the key's own name,
// the others after it as "#2", "#3", and so on, with no comment.
void writeEarlierPart(int part, const QByteArray& bytes) {
    std::wstring target = (QStringLiteral("NorvuZedezar/") + key +
                           (part > 1 ? QStringLiteral("#%1").arg(part) : QString()))
                              .toStdWString();
    std::wstring user = L"NorvuZedezar";
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
    ASSERT_TRUE(CredWriteW(&credential, 0));
}

TEST_F(CredentialManagerSecureStoreTest, ReadsAndReplacesValuesOfEarlierVersions) {
    const QByteArray earlier(2 * CredentialManagerSecureStore::partBytes + 9, 'e');
    writeEarlierPart(1, earlier.first(512));
    writeEarlierPart(2, earlier.sliced(512, 512));
    writeEarlierPart(3, earlier.sliced(1024));
    EXPECT_EQ(test::runTask(store.read(key)), QString::fromLatin1(earlier));

    test::runTask(store.write(key, QStringLiteral("now short")));
    EXPECT_EQ(test::runTask(store.read(key)), QStringLiteral("now short"));
    EXPECT_EQ(credentialsOfKey(), 1);
}

// Address books of different lengths, as two processes would save them.
const QString firstValue = QStringLiteral("[{\"first\":1}]") + QString(3000, u'1');
const QString secondValue = QStringLiteral("[{\"second\":2}]") + QString(1700, u'2');
constexpr int writesPerWriter = 150;

// This test program again, as a process that writes one of the two values over and over.
class WriterProcess {
  public:
    explicit WriterProcess(const wchar_t* value) {
        wchar_t own[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        std::wstring commandLine = std::wstring(L"\"") + own + L"\" --writer " + value;
        SetEnvironmentVariableW(L"NORVU_TEST_STORE_RUN", run.toStdWString().c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &_process);
    }
    ~WriterProcess() {
        CloseHandle(_process.hThread);
        CloseHandle(_process.hProcess);
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    bool running() const { return WaitForSingleObject(_process.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD exitCode() const {
        WaitForSingleObject(_process.hProcess, 120000);
        DWORD code = 1;
        GetExitCodeProcess(_process.hProcess, &code);
        return code;
    }

  private:
    PROCESS_INFORMATION _process{};
};

TEST_F(CredentialManagerSecureStoreTest, TwoWritingProcessesNeverLeaveAReaderAMixOfTheirValues) {
    test::runTask(store.write(key, firstValue));
    const WriterProcess first(L"first");
    const WriterProcess second(L"second");
    int reads = 0;
    int mixed = 0;
    do {
        const std::optional<QString> value = test::runTask(store.read(key));
        mixed += value != firstValue && value != secondValue;
        ++reads;
    } while (first.running() || second.running());
    EXPECT_EQ(first.exitCode(), 0U);
    EXPECT_EQ(second.exitCode(), 0U);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    const std::optional<QString> last = test::runTask(store.read(key));
    EXPECT_TRUE(last == firstValue || last == secondValue);
}

// The writer: exit code 0 when every write succeeded.
int writeRepeatedly(const QString& which) {
    CredentialManagerSecureStore store;
    const QString& value = which == u"first" ? firstValue : secondValue;
    try {
        // Far more often than people save, but with a moment between saves, as any process has.
        for (int round = 0; round < writesPerWriter; ++round) {
            test::runTask(store.write(key, value));
            Sleep(5);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace norvu

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == "--writer") {
        return norvu::writeRepeatedly(QString::fromLatin1(argv[2]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
