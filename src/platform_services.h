// The host's services, with their contracts: included by platform.h, and by
// platform_directory.h inside the namespace of the directory host, which gives the same
// services again.  No include guard and no includes on purpose: it declares, in the
// namespace it is included into, functions on the types platform.h defines before it.

// Makes sure that no file opened later takes the number of a closed standard handle.
void PlatformReserveStandardHandles();

// Opens an existing file read-only; never creates it.  A directory is refused (5).  A
// FIFO is waited on until its first bytes or its end arrive, as an open waits for a
// writer, but with the break seen.
std::uint16_t PlatformOpenExisting(const char* name, Handle& handle);
// Opens a file for writing, creating it when it does not exist; an existing file keeps
// its bytes (PlatformTruncate empties it).  A directory is refused (5).  On POSIX a
// symbolic link is followed only where the kernel's protected-link rule would: in a
// sticky directory that anyone may write to, only a link owned by the user or by the
// directory's owner (any other is 5), so no one can plant one there for the user.
std::uint16_t PlatformOpenForWriting(const char* name, Handle& handle);
// Takes the run's exclusive hold on a file open for writing, without waiting: 5 when
// another process holds it.  On Windows the open's sharing mode already excludes every
// other writer, so this does nothing there.
std::uint16_t PlatformLock(Handle handle);
// A second handle on the same open file, released only when the process ends.
std::uint16_t PlatformDuplicate(Handle handle, Handle& copy);
// Empties the file open on `handle` and puts its position at 0; a device or a pipe has
// nothing to empty and is left as it is.
std::uint16_t PlatformTruncate(Handle handle);
// The identity of the file open on `handle`.
std::uint16_t PlatformFileIdentity(Handle handle, FileIdentity& identity);
// The identity of the file that `name` names, links followed; 2 or 3 when there is none.
std::uint16_t PlatformNamedFileIdentity(const char* name, FileIdentity& identity);

// Reads up to `count` bytes; delivered = 0 is the end of the file.
std::uint16_t PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered);
// Writes bytes[stored .. count), as many as the host takes, waiting while it takes none
// for now (a full pipe).  `stored` counts the bytes of `bytes` the host has taken and is
// kept current while the call runs, so that a break that ends the run inside the call
// leaves it exact: the caller never loses a byte nor passes one twice.  `stored` <
// `count` with code 0 means the host stopped taking bytes (a full disk); a failure
// after some bytes went out counts the same way.
std::uint16_t PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored);
std::uint16_t PlatformClose(Handle handle);
// Whether the handle is a character device (a console, /dev/null); false if unknown.
bool PlatformIsCharacterDevice(Handle handle);

// Hooks the break request to `onBreak` and the processor's divide fault to
// `onDivideFault` (which must not return); a broken pipe and a file-size limit become
// error codes of the write that meets them instead of ending the process.  `onOverdue`
// empties what must not outlive a run that does not end with 0: the host calls it
// before it ends a run itself (a second break, a grace that is over), from any thread
// and while the program may be inside a call it could not wake.  Nothing is put back:
// these settings end with the process.
void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)(), void (*onOverdue)());

// Ends the run with `status`: on a process host the process ends.  The in-memory host
// (platform_memory.cpp) jumps back to the caller of the run instead (longjmp to the
// setjmp in MemoryRun).  That is safe because no frame between the run's entry and this
// call owns anything: the program's functions keep their state in program-wide
// variables and plain locals, none with a destructor, so skipping their returns loses
// nothing; the next run's start puts the program-wide state back to zero.
[[noreturn]] void PlatformExit(int status);
