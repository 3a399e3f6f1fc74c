/*
 * Gives each test a temporary directory, named to child processes by FAKE_HAL_DIR, with
 * FAKE_HAL_BIN put first on PATH for the scope's life. The setters write one file per key and
 * suffix (.delay, .status, .after) into that directory, and the named files are read back line by
 * line. The destructor restores the PATH saved at construction and removes the directory.
 */
#include "fake_hal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fake_hal {

std::string arguments(const std::string &key)
{
	return "--udi /org/freedesktop/Hal/devices/computer --key " + key;
}

// With no PATH set, "/usr/bin:/bin" is saved instead, so the destructor leaves PATH set to that
// rather than unset.
Scope::Scope() : saved_path_(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")
{
	char pattern[] = "/tmp/fake-hal.XXXXXX";
	if (!mkdtemp(pattern))
		throw std::runtime_error("mkdtemp failed");
	dir_ = pattern;
	setenv("FAKE_HAL_DIR", dir_.c_str(), 1);
	setenv("PATH", (std::string(FAKE_HAL_BIN) + ":" + saved_path_).c_str(), 1);
	write("log", "");
}

Scope::~Scope()
{
	setenv("PATH", saved_path_.c_str(), 1);
	unsetenv("FAKE_HAL_DIR");
	if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0)
		fprintf(stderr, "fake_hal: %s is left behind\n", dir_.c_str());
}

void Scope::write(const std::string &name, const std::string &bytes) const
{
	std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
}

void Scope::answer(const std::string &key, const std::string &bytes) const
{
	write(key, bytes);
}

void Scope::delay(const std::string &key, const char *seconds) const
{
	write(key + ".delay", seconds);
}

void Scope::exit_status(const std::string &key, int status) const
{
	write(key + ".status", std::to_string(status));
}

void Scope::linger(const std::string &key, const char *seconds) const
{
	write(key + ".after", seconds);
}

void Scope::start_reports() const
{
	write("report", "");
}

std::vector<std::string> Scope::reports() const
{
	return lines("report");
}

std::vector<std::string> Scope::lines(const std::string &name) const
{
	std::ifstream in(dir_ + "/" + name);
	std::vector<std::string> lines;
	// A file that does not exist gives an empty list: the stream fails at the first getline.
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

void Scope::hide_tool() const
{
	// PATH then holds only the scope's directory, so neither FAKE_HAL_BIN nor the system folders
	// are searched until the destructor restores it.
	setenv("PATH", dir_.c_str(), 1);
}

} // namespace fake_hal
