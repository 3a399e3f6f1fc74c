package org.korvane.mardel;

/**
 * The computer's hardware UUID and serial number, from the native library
 * osidentity.
 *
 * <p>Each call runs {@code hal-get-property} through {@code /bin/sh} and
 * returns what it prints, trimmed, or null when it gives no value. Nothing is
 * cached. The reason for a null goes to standard error: one line for each
 * key asked, usually two.
 *
 * <h2>Before you ship</h2>
 *
 * <ul>
 * <li>The package and class names are fixed: the library's JNI entry points
 * are named after them, so a copy of this class under another name cannot
 * load. Depend on the jar instead of copying its source.</li>
 * <li>Install the {@code osidentity-hal-tool} package (or HAL) on every
 * machine that runs the application, also where the application brings the
 * Maven jar, which carries the library but not the tool. Without the tool
 * every call returns null, and its line on standard error says why.</li>
 * <li>The tool runs set-group-ID {@code osidentity}. A service under
 * {@code NoNewPrivileges=} (or anything that implies it, as
 * {@code DynamicUser=}) needs {@code SupplementaryGroups=osidentity}; a
 * container or Pod needs the host's gid of that group.</li>
 * <li>Where the temporary folder is mounted {@code noexec}, set
 * {@code -Dosidentity.tmpdir=DIR} (see below), or install the
 * {@code libosidentity-jni} package.</li>
 * <li>Java 24 and later print four warnings unless native access is
 * enabled: {@code --enable-native-access=ALL-UNNAMED} on the class path,
 * {@code --enable-native-access=org.korvane.mardel} on the module path.
 * Java 17 and later accept the option; Java 11 does not start with it.</li>
 * </ul>
 *
 * <h2>How the library is found</h2>
 *
 * <p>The class loads {@code libosidentity.so} when it is first used, from
 * the first of these that has it:
 *
 * <ol>
 * <li>{@code java.library.path}, through {@code System.loadLibrary}: a
 * Debian JVM finds {@code /usr/lib/<triplet>/jni} there, the RPM families'
 * JVMs {@code /usr/lib64} or {@code /usr/lib};</li>
 * <li>the folders where the {@code libosidentity-jni} and
 * {@code osidentity-jni} packages put it, for this JVM's own processor (read
 * from the ELF header of the JVM's program), for JVMs that do not look there,
 * such as Eclipse Temurin;</li>
 * <li>this jar, where it carries a library (the Maven artifact carries one
 * for each of eight processors).</li>
 * </ol>
 *
 * <p>From the jar, the library is copied into a new folder of mode 0700
 * under {@code java.io.tmpdir}, or under the folder that the system property
 * {@code osidentity.tmpdir} names, loaded, and deleted. The class refuses a
 * base folder, or a folder above it, that another user owns (not root, not
 * the JVM's user), or that group or others may write without the sticky
 * bit: another user could swap it between the copy and the load. A
 * Kubernetes {@code emptyDir} at {@code /tmp} is such a folder. When all
 * three fail, the {@link UnsatisfiedLinkError} names what was tried, or the
 * folder and the property.
 *
 * <p>Values that are not valid UTF-8 reach Java byte for byte: each other
 * byte becomes the {@code char} of the same value.
 */
public final class OperatingSystem {
    static {
        NativeLibrary.load();
    }

    private OperatingSystem() {}

    /**
     * The hardware UUID as HAL reports it, or null when none is available.
     *
     * @return the UUID, or null
     */
    public static native String getOSUUID();

    /**
     * The hardware serial number as HAL reports it, or null when none is available.
     *
     * @return the serial number, or null
     */
    public static native String getOSSerialNumber();
}
