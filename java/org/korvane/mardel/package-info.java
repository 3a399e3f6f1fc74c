/**
 * The computer's hardware UUID and serial number, for Java programs on
 * Linux.
 *
 * <p>{@link org.korvane.mardel.OperatingSystem#getOSUUID()} and
 * {@link org.korvane.mardel.OperatingSystem#getOSSerialNumber()} return the
 * two values, or null. They call the native library osidentity, which runs
 * {@code hal-get-property}: install the {@code osidentity-hal-tool} package
 * (or HAL) wherever the application runs. The class's own documentation
 * says how the library is found, and what to check before you ship.
 *
 * <p>The jar is the automatic module {@code org.korvane.mardel}. Its
 * bytecode is Java 8's.
 *
 * <p>{@link org.korvane.mardel.Demo} prints both values:
 * {@code java -jar osidentity.jar}.
 */
package org.korvane.mardel;
