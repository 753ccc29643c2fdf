// Naming and writing photo files.
#include "app/photos.hpp"

#include "app/photos_folder.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::app {

// Names a photo by its time, places it under the pictures folder and saves it as a PNG. The steps
// chain: photoName() gives the file name, photoFolder() the directory or an empty string,
// freePhotoPath() joins them into an unused path, and writePng() creates the file. The free path
// is only a forecast, since another process may take it meanwhile; the exclusive open in
// writePng() decides.
std::string photoName(const std::tm& local) {
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S.png", &local);
    return std::string(text, length);
}

std::string photoFolder(std::string_view pictures, std::string_view folder) {
    if (pictures.empty() || !isPlainSubfolder(folder)) return {};
    std::string path(pictures);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!folder.empty()) path.append(1, '/').append(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string freePhotoPath(const std::string& folder, std::string_view name,
                          const std::vector<std::string>& pending) {
    constexpr std::string_view extension = ".png";
    std::string_view stem = name;
    // For "a.png" the stem is "a", so the second candidate is "a 2.png".
    if (stem.size() >= extension.size() && stem.substr(stem.size() - extension.size()) == extension)
        stem.remove_suffix(extension.size());
    const auto taken = [&pending](const std::string& path) {
        struct stat info {};
        // lstat does not follow links, so even a dangling symbolic link counts as taken.
        if (::lstat(path.c_str(), &info) == 0) return true;
        for (const std::string& other : pending)
            if (other == path) return true;
        return false;
    };
    std::string path = folder + "/" + std::string(name);
    for (int number = 2; taken(path); ++number)
        path = folder + "/" + std::string(stem) + " " + std::to_string(number) +
               std::string(extension);
    return path;
}

bool writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba) {
    // Dividing the buffer size avoids an overflowing product: for 100 x 50, 19999 bytes give 49
    // rows and are refused.
    if (width <= 0 || height <= 0 ||
        rgba.size() / 4 / static_cast<std::size_t>(width) < static_cast<std::size_t>(height))
        return false;
    // The error can be ignored because the open below fails when the folder is missing.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    bool ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
    // `ok` stands last so that each call runs even after a failure; fclose must still release the
    // file.
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(fd) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    png_image_free(&image);
    // The exclusive open proved the file is this call's own, so removing a partial one loses no
    // earlier photo.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

} // namespace kr::app
