package org.korvane.mardel;

import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Scanner;

/**
 * Loads libosidentity.so for {@link OperatingSystem}: from java.library.path,
 * then from where the Debian and RPM packages put it (JVMs other than the
 * distribution's do not look there), then from this jar, where the Maven
 * artifact carries it for every target.
 */
final class NativeLibrary {
    /** The system property naming the folder the jar's library is extracted to. */
    static final String TMPDIR_PROPERTY = "osidentity.tmpdir";

    private static final String RESOURCES = "/org/korvane/mardel/native/";

    private NativeLibrary() {}

    static void load() {
        List<String> tried = new ArrayList<>();
        try {
            System.loadLibrary("osidentity");
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.add("java.library.path (" + e.getMessage() + ")");
        }
        String[] target = thisTarget();
        if (target != null) {
            for (String path : installedPaths(target)) {
                if (!Files.exists(Paths.get(path))) {
                    tried.add(path);
                    continue;
                }
                try {
                    System.load(path);
                    return;
                } catch (UnsatisfiedLinkError e) {
                    tried.add(path + " (" + e.getMessage() + ")");
                }
            }
            if (loadFromJar(target[0], tried)) {
                return;
            }
        }
        throw new UnsatisfiedLinkError("osidentity: no library for this JVM"
                + (target == null ? "" : " (" + target[0] + ")") + "; tried " + String.join(", ", tried)
                + ". Install libosidentity-jni (Debian) or osidentity-jni (RPM), or use the Maven artifact"
                + " org.korvane.mardel:osidentity, which carries the library of every target.");
    }

    /**
     * The row of the jar's table of targets (preset, ELF class and machine,
     * Debian architecture, multiarch triplet, RPM library folder) that this
     * JVM's own program is built for, as its ELF header says; null where none.
     */
    private static String[] thisTarget() {
        String elf = elfOfThisJvm();
        InputStream table = NativeLibrary.class.getResourceAsStream(RESOURCES + "targets");
        if (elf == null || table == null) {
            return null;
        }
        try (Scanner rows = new Scanner(table, "UTF-8")) {
            while (rows.hasNextLine()) {
                String[] row = rows.nextLine().trim().split("\\s+");
                if (row.length == 5 && elf.equals(row[1] + (row[1].endsWith(":ARM") ? ":" + row[2] : ""))) {
                    return row;
                }
            }
        }
        return null;
    }

    /**
     * This JVM's program as "ELF64:X86-64" (readelf's names); 32-bit ARM with
     * its float ABI, as "ELF32:ARM:armhf" or "ELF32:ARM:armel".
     */
    private static String elfOfThisJvm() {
        byte[] header = new byte[52];
        try (RandomAccessFile exe = new RandomAccessFile("/proc/self/exe", "r")) {
            exe.readFully(header);
        } catch (IOException e) {
            return null;
        }
        boolean is64 = header[4] == 2, bigEndian = header[5] == 2;
        int machine = number(header, 18, 2, bigEndian);
        for (int i = 0; i < MACHINES.length; i += 2) {
            if (MACHINES[i].equals(Integer.toString(machine))) {
                String elf = (is64 ? "ELF64:" : "ELF32:") + MACHINES[i + 1];
                if (machine != 40) {
                    return elf;
                }
                boolean hardFloat = (number(header, 36, 4, bigEndian) & 0x400) != 0; // EF_ARM_ABI_FLOAT_HARD
                return elf + (hardFloat ? ":armhf" : ":armel");
            }
        }
        return null;
    }

    /** ELF machine numbers and readelf's names for them. */
    private static final String[] MACHINES = {
        "3", "80386", "62", "X86-64", "183", "AArch64", "40", "ARM",
        "21", "PowerPC64", "22", "S/390", "243", "RISC-V", "258", "LoongArch",
    };

    private static int number(byte[] bytes, int at, int size, boolean bigEndian) {
        int value = 0;
        for (int i = 0; i < size; i++) {
            value |= (bytes[at + i] & 0xff) << 8 * (bigEndian ? size - 1 - i : i);
        }
        return value;
    }

    /** Where the packages put the library: Debian's jni folder, the RPMs' libdir. */
    private static List<String> installedPaths(String[] target) {
        List<String> paths = new ArrayList<>();
        paths.add("/usr/lib/" + target[3] + "/jni/libosidentity.so");
        if (!target[4].equals("-")) {
            paths.add(target[4] + "/libosidentity.so");
        }
        return paths;
    }

    /**
     * Extracts the jar's library for the target into a new folder that only
     * this user can write (made with mode 0700) under a base folder that no
     * other user can change (see safeBase), loads it, and removes it again:
     * the loaded library stays mapped.
     */
    private static boolean loadFromJar(String preset, List<String> tried) {
        String resource = RESOURCES + preset + "/libosidentity.so";
        InputStream library = NativeLibrary.class.getResourceAsStream(resource);
        if (library == null) {
            tried.add("this jar, which carries none");
            return false;
        }
        Path base = safeBase();
        Path folder = null, file = null;
        try (InputStream in = library) {
            folder = Files.createTempDirectory(base, "osidentity-");
            file = folder.resolve("libosidentity.so");
            Files.copy(in, file);
            System.load(file.toString());
            return true;
        } catch (IOException e) {
            throw new UnsatisfiedLinkError("osidentity: cannot extract its library to " + base + ": " + e
                    + "; set -D" + TMPDIR_PROPERTY + "=DIR to a folder of this user's own");
        } catch (UnsatisfiedLinkError e) {
            throw new UnsatisfiedLinkError("osidentity: cannot load its library from " + file + ": "
                    + e.getMessage() + "; where " + base + " is mounted noexec, set -D" + TMPDIR_PROPERTY
                    + "=DIR to a folder on a file system that allows programs");
        } finally {
            delete(file);
            delete(folder);
        }
    }

    /**
     * The folder the library is extracted under: -Dosidentity.tmpdir, or else
     * java.io.tmpdir, with its links resolved. System.load opens the library
     * again by its path, so whoever may rename a folder on that path could
     * swap in a library of their own between extraction and load: the folder
     * and every folder above it must belong to this user or root, and be
     * writable by no one else, unless sticky (as /tmp is), where others
     * cannot rename what is not theirs.
     */
    private static Path safeBase() {
        String property = System.getProperty(TMPDIR_PROPERTY) != null ? TMPDIR_PROPERTY : "java.io.tmpdir";
        String value = System.getProperty(property);
        if (value == null || value.isEmpty()) {
            throw new UnsatisfiedLinkError("osidentity: -D" + property + " is empty; set -D" + TMPDIR_PROPERTY
                    + "=DIR to an absolute folder to extract its library to");
        }
        if (!Paths.get(value).isAbsolute()) {
            throw new UnsatisfiedLinkError("osidentity: -D" + property + "=" + value + " is a relative path;"
                    + " set -D" + TMPDIR_PROPERTY + "=DIR to an absolute folder to extract its library to");
        }
        Path base;
        try {
            base = Paths.get(value).toRealPath();
            int self = effectiveUid();
            for (Path folder = base; folder != null; folder = folder.getParent()) {
                String unsafe = unsafeFolder(folder, self);
                if (unsafe != null) {
                    throw new UnsatisfiedLinkError("osidentity: will not extract its library under " + base + ": "
                            + folder + unsafe + ", so another user could replace the library before it is"
                            + " loaded; set -D" + TMPDIR_PROPERTY + "=DIR to a folder that only this user or"
                            + " root can change");
                }
            }
        } catch (IOException | RuntimeException e) {
            throw new UnsatisfiedLinkError("osidentity: cannot check -D" + property + "=" + value + ": " + e
                    + "; set -D" + TMPDIR_PROPERTY + "=DIR to a folder of this user's own");
        }
        return base;
    }

    /** Why another user could rename entries of the folder; null where none can. */
    private static String unsafeFolder(Path folder, int self) throws IOException {
        int owner = (Integer) Files.getAttribute(folder, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        int mode = (Integer) Files.getAttribute(folder, "unix:mode", LinkOption.NOFOLLOW_LINKS) & 07777;
        if (owner != 0 && owner != self) {
            return " belongs to uid " + owner + ", neither this user (uid " + self + ") nor root";
        }
        if ((mode & 0022) != 0 && (mode & 01000) == 0) {
            return " may be written by group or others without the sticky bit (mode "
                    + String.format("%04o", mode) + ")";
        }
        return null;
    }

    /** This process's effective user id, the owner of what it creates. */
    private static int effectiveUid() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.UTF_8)) {
            if (line.startsWith("Uid:")) {
                return Integer.parseInt(line.substring(4).trim().split("\\s+")[1]);
            }
        }
        throw new IOException("/proc/self/status names no Uid");
    }

    private static void delete(Path path) {
        try {
            if (path != null) {
                Files.deleteIfExists(path);
            }
        } catch (IOException e) {
            path.toFile().deleteOnExit();
        }
    }
}
