// SPDX-License-Identifier: MIT
#include "picture/sheet_loader.h"

#include "picture/sheet_module.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <array>

namespace sheet_loader {

namespace {

constexpr size_t ERROR_SIZE = 1024;

// The module's entry point, resolved once per process; the library stays
// loaded to the end of the process.
template <typename Function>
Function resolve(const QString& program_folder, const char* file_name, const char* symbol, QString* error)
{
    // The first folder that has the file decides. When it is there but cannot be loaded, the
    // search ends with that error, which says more than "not found" would.
    for (const QString& folder : module_folders(program_folder)) {
        const QString path = folder + u'/' + QString::fromUtf8(file_name);
        if (!QFileInfo::exists(path))
            continue;
        QLibrary library(path);
        // resolve() loads the library if need be. Destroying the local QLibrary does not unload
        // it, so the returned pointer stays valid.
        if (auto entry = reinterpret_cast<Function>(library.resolve(symbol)))
            return entry;
        if (error)
            *error = QStringLiteral("Cannot load %1: %2").arg(path, library.errorString());
        return nullptr;
    }
    if (error)
        *error = QStringLiteral("Cannot find %1 beside the program in %2")
                     .arg(QString::fromUtf8(file_name), QDir::toNativeSeparators(program_folder));
    return nullptr;
}

QString program_folder()
{
    return QCoreApplication::applicationDirPath();
}

// UTF-8 copies of the model's texts, alive as long as the sheet that points
// into them.
struct SheetTexts {
    // These own the bytes that `sheet` points to, so they must not be changed or destroyed while
    // the sheet is in use.
    std::array<QByteArray, protocol::BUTTON_COUNT> actions;
    std::array<QByteArray, protocol::BUTTON_COUNT> names;
    OrvalisSheet sheet{};

    explicit SheetTexts(const picture::PictureModel& model)
    {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            actions[i] = model.actions[i].toUtf8();
            names[i] = model.names[i].toUtf8();
            sheet.actions[i] = actions[i].constData();
            sheet.names[i] = names[i].constData();
        }
        sheet.scroll_direction = model.scroll_direction;
    }
};

} // namespace

QStringList module_folders(const QString& program_folder)
{
    QStringList folders{program_folder};
    const QString installed = QDir::cleanPath(program_folder + QStringLiteral("/" ORVALIS_SHEET_RELATIVE_FOLDER));
    // When the relative folder leads back to the program's own, it is not listed twice. Both paths
    // are cleaned first, so that "." and ".." do not hide a match.
    if (installed != QDir::cleanPath(program_folder))
        folders.append(installed);
    return folders;
}

std::unique_ptr<QCoreApplication> make_application(
    const QString& program_folder, int& argc, char** argv, QString* error)
{
    const auto entry = resolve<orvalis_sheet_application_function>(
        program_folder, ORVALIS_SHEET_MODULE_FILE, ORVALIS_SHEET_APPLICATION, error);
    if (!entry)
        return nullptr;
    // The module hands over a QCoreApplication as void*, so it must be cast back to exactly that
    // type. The caller owns it, and `argc` and `argv` must outlive it, because Qt keeps referring
    // to them.
    return std::unique_ptr<QCoreApplication>(static_cast<QCoreApplication*>(entry(&argc, argv)));
}

QString write(const picture::PictureModel& model, const QString& path)
{
    QString error;
    // Resolved on the first call only, whether that succeeds or not. `error` is filled in that
    // call alone; a later call finds `entry` null and its own `error` empty, which is why there is
    // a general message below.
    static const auto entry = resolve<orvalis_sheet_write_function>(
        program_folder(), ORVALIS_SHEET_MODULE_FILE, ORVALIS_SHEET_WRITE, &error);
    if (!entry)
        return error.isEmpty() ? QStringLiteral("The sheet module could not be loaded.") : error;
    const SheetTexts texts(model);
    char message[ERROR_SIZE] = {};
    // The path's UTF-8 copy is a temporary that lasts until the call has returned, so the module
    // may use it only during the call.
    if (entry(&texts.sheet, path.toUtf8().constData(), message, sizeof message) != 0)
        return QString::fromUtf8(message);
    return {};
}

PrintOutcome print(const picture::PictureModel& model, QWidget* parent, QString* error)
{
    QString load_error;
    // As in write(), the detailed error exists only in the call that tried to load the module. The
    // print module is resolved apart from the sheet module, so one can fail while the other works.
    static const auto entry = resolve<orvalis_sheet_print_function>(
        program_folder(), ORVALIS_PRINT_MODULE_FILE, ORVALIS_SHEET_PRINT, &load_error);
    if (!entry) {
        if (error)
            *error = load_error.isEmpty() ? QStringLiteral("The print module could not be loaded.") : load_error;
        return PrintOutcome::Failed;
    }
    const SheetTexts texts(model);
    // Zeroed, so it reads as an empty text if the module leaves no message.
    char message[ERROR_SIZE] = {};
    switch (entry(&texts.sheet, parent, message, sizeof message)) {
    case 0:
        return PrintOutcome::Printed;
    case 1:
        return PrintOutcome::Cancelled;
    default:
        if (error)
            *error = QString::fromUtf8(message);
        return PrintOutcome::Failed;
    }
}

} // namespace sheet_loader
