package com.ostrel.pkcs11.nat;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Locale;

/**
 * What Java can see of a module file that failed to bind: the context added to the
 * bridge's own exception, so that a person learns which file and why.
 */
final class ModuleFile {
    private ModuleFile() {}

    /** Why the dynamic loader could not load {@code fileName}, as far as Java can tell. */
    static String whyNotLoadable(String fileName) {
        if (fileName.isEmpty()) return "the module's path is empty";
        Path path;
        try {
            path = Paths.get(fileName);
        } catch (InvalidPathException e) {
            return "not a valid path (" + e.getReason() + ")";
        }
        if (path.getNameCount() == 1 && !path.isAbsolute() && !fileName.startsWith(".")) {
            String hint = Files.exists(path)
                    ? "; a file of that name is in the working folder: give it as ./" + fileName
                    : "";
            return "a bare file name is looked up on the dynamic loader's search path only (LD_LIBRARY_PATH,"
                    + " the loader's cache, the system library folders), and no library of that name is there" + hint;
        }
        if (!Files.exists(path, LinkOption.NOFOLLOW_LINKS)) return "no such file";
        if (!Files.exists(path)) return "a symbolic link to a file that does not exist";
        if (Files.isDirectory(path)) return "a directory, not a shared library";
        if (!Files.isRegularFile(path)) return "not a regular file";
        if (!Files.isReadable(path)) return "not readable by this user";
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        if (os.startsWith("windows") || os.startsWith("mac")) {
            return "not a shared library for this platform, or a library it needs is missing";
        }
        byte[] head = new byte[4096];
        int n;
        try (InputStream in = Files.newInputStream(path)) {
            n = in.readNBytes(head, 0, head.length);
        } catch (IOException e) {
            return "cannot be read (" + e.getMessage() + ")";
        }
        if (n < 64 || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') {
            return "not a shared library: the file has no ELF header";
        }
        boolean little = head[5] == 1;
        int type = u16(head, 16, little);
        int machine = u16(head, 18, little);
        if (type != 3) return "an ELF file, but not a shared object (ELF type " + type + ")";
        int bits = head[4] == 2 ? 64 : 32;
        String model = System.getProperty("sun.arch.data.model", "");
        if (!model.isEmpty() && !model.equals(Integer.toString(bits))) {
            return "a " + bits + "-bit library, and this JVM is " + model + "-bit";
        }
        String built = machineName(machine);
        String arch = System.getProperty("os.arch", "");
        if (built != null && !built.equals(arch) && !(built.equals("x86") && arch.matches("i[3-6]86"))) {
            return "built for " + built + ", and this JVM runs on " + arch;
        }
        if (hasInterpreter(head, n, bits == 64, little)) {
            return "a program (a position-independent executable), not a shared library";
        }
        return "a shared library for this platform, yet the loader refused it: a library it needs is"
                + " probably missing or failed to load (ldd " + fileName + " lists them)";
    }

    /** True when the ELF program headers (within the bytes read) name an interpreter: a program. */
    private static boolean hasInterpreter(byte[] b, int n, boolean wide, boolean little) {
        long phoff = wide ? u32(b, 32, little) | (u32(b, 36, little) << 32) : u32(b, 28, little);
        int entry = u16(b, wide ? 54 : 42, little);
        int count = u16(b, wide ? 56 : 44, little);
        for (int i = 0; i < count; i++) {
            long at = phoff + (long) i * entry;
            if (at < 0 || at + 4 > n) return false;
            if (u32(b, (int) at, little) == 3) return true;   // PT_INTERP
        }
        return false;
    }

    private static long u32(byte[] b, int at, boolean little) {
        long lo = u16(b, little ? at : at + 2, little);
        long hi = u16(b, little ? at + 2 : at, little);
        return hi << 16 | lo;
    }

    private static int u16(byte[] b, int at, boolean little) {
        int lo = b[little ? at : at + 1] & 0xFF;
        int hi = b[little ? at + 1 : at] & 0xFF;
        return hi << 8 | lo;
    }

    /** The os.arch name of an ELF machine, for the common ones; null for others. */
    private static String machineName(int machine) {
        switch (machine) {
            case 3: return "x86";
            case 62: return "amd64";
            case 40: return "arm";
            case 183: return "aarch64";
            case 243: return "riscv64";
            default: return null;
        }
    }
}
