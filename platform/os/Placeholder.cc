// Keeps the library non-empty while its services are header-only.
namespace kv::os {
void PlatformOsLinked() {}
}  // namespace kv::os
