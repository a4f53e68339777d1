package com.ostrel.pkcs11.nat;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.Set;

/**
 * Whether a native library file may be loaded into this JVM: nobody but this user and root
 * can have chosen or changed what its path names.
 *
 * <p>The path is resolved once, link by link, and every symbolic link followed must belong to
 * this user or root (another user's link could name any library of the system). The real path
 * found then has no links; each folder on it, from the root down, and the file itself must
 * belong to this user or root and be writable by nobody else: no group, no other user. A folder
 * that everyone may write to is accepted only with the sticky bit (as /tmp has), where nobody
 * can rename or remove another's entry. Checked so, the real path keeps naming the same file
 * for as long as the caller needs, and the caller reads that path only.
 */
final class TrustedPath {
    private TrustedPath() {}

    /** Why a path is not to be loaded; its message is the reason, ready to be shown. */
    static final class Refused extends Exception {
        private static final long serialVersionUID = 1L;

        Refused(String reason) {
            super(reason);
        }
    }

    private static final int MAX_LINKS = 40;

    /**
     * The real path of a library file, checked as the class describes.
     *
     * @param given an absolute or relative path (relative to the working folder)
     * @return the real path, without symbolic links, every part of it checked; or the absolute
     *         path unchecked where the file system has no POSIX owners and modes
     * @throws Refused with the reason when the path is not to be loaded
     */
    static Path check(Path given) throws Refused {
        return check(given, false);
    }

    /**
     * The real path of a folder meant to hold private files, checked as the folders on the way
     * to a library are: itself (which may be sticky, as /tmp is) and every folder above it.
     *
     * @param folder an existing folder
     * @return its real path
     * @throws Refused with the reason when it is not fit
     */
    static Path checkFolder(Path folder) throws Refused {
        Path real = check(folder, true);
        if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) throw new Refused(real + " is not a folder");
        return real;
    }

    private static Path check(Path given, boolean isFolder) throws Refused {
        Path absolute = given.toAbsolutePath();
        if (!posix(absolute)) return absolute.normalize();
        String self = currentUser();
        Path real = resolve(absolute, self);
        Path folder = real.getRoot();
        for (Path name : real) {
            checkOne(folder, self, true);
            folder = folder.resolve(name);
        }
        checkOne(real, self, isFolder);
        return real;
    }

    /** Resolves the links of an absolute path one by one, refusing those of other users. */
    private static Path resolve(Path absolute, String self) throws Refused {
        Deque<String> rest = new ArrayDeque<>();
        for (Path name : absolute) rest.addLast(name.toString());
        Path current = absolute.getRoot();
        int links = 0;
        while (!rest.isEmpty()) {
            String name = rest.removeFirst();
            if (name.isEmpty() || name.equals(".")) continue;
            if (name.equals("..")) {
                // current never holds a link, so its parent is the real parent.
                if (current.getParent() != null) current = current.getParent();
                continue;
            }
            Path next = current.resolve(name);
            PosixFileAttributes attributes;
            try {
                attributes = Files.readAttributes(next, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            } catch (IOException e) {
                throw new Refused(Files.exists(next, LinkOption.NOFOLLOW_LINKS)
                        ? "not loaded: " + next + " cannot be read (" + e.getMessage() + ")"
                        : "no such file (" + next + " does not exist)");
            }
            if (!attributes.isSymbolicLink()) {
                current = next;
                continue;
            }
            String owner = attributes.owner().getName();
            if (!trustedOwner(owner, self)) {
                throw new Refused("not loaded: the symbolic link " + next + " belongs to " + owner
                        + ", neither this user nor root");
            }
            if (++links > MAX_LINKS) throw new Refused("not loaded: more than " + MAX_LINKS + " symbolic links");
            Path target;
            try {
                target = Files.readSymbolicLink(next);
            } catch (IOException e) {
                throw new Refused("not loaded: the symbolic link " + next + " cannot be read (" + e.getMessage() + ")");
            }
            Deque<String> names = new ArrayDeque<>();
            for (Path part : target) names.addLast(part.toString());
            while (!names.isEmpty()) rest.addFirst(names.removeLast());
            if (target.isAbsolute()) current = target.getRoot();
        }
        return current;
    }

    /** Refuses a file or folder of another user, or one that others may write to. */
    private static void checkOne(Path path, String self, boolean folder) throws Refused {
        PosixFileAttributes attributes;
        try {
            attributes = Files.readAttributes(path, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (IOException e) {
            throw new Refused("not loaded: " + path + " cannot be read (" + e.getMessage() + ")");
        }
        String owner = attributes.owner().getName();
        if (!trustedOwner(owner, self)) {
            throw new Refused("not loaded: " + path + " belongs to " + owner + ", neither this user nor root");
        }
        Set<PosixFilePermission> permissions = attributes.permissions();
        boolean others = permissions.contains(PosixFilePermission.OTHERS_WRITE);
        boolean group = permissions.contains(PosixFilePermission.GROUP_WRITE);
        // In a sticky folder nobody can rename or remove another user's entry.
        if ((others || group) && folder && sticky(path)) return;
        if (others) throw new Refused("not loaded: " + path + " is writable by every user");
        if (group) {
            throw new Refused("not loaded: " + path + " is writable by its group (" + attributes.group().getName()
                    + "), whose members could replace the library");
        }
    }

    /** Whether the file system of a path (or of its root, when the path does not exist) has POSIX owners. */
    private static boolean posix(Path path) {
        Path probe = Files.exists(path, LinkOption.NOFOLLOW_LINKS) ? path : path.getRoot();
        try {
            return probe != null && Files.getFileStore(probe).supportsFileAttributeView(PosixFileAttributeView.class);
        } catch (IOException | RuntimeException e) {
            return true;
        }
    }

    private static boolean trustedOwner(String owner, String self) {
        return owner.equals("root") || owner.equals(self);
    }

    static boolean sticky(Path folder) {
        try {
            Object mode = Files.getAttribute(folder, "unix:mode", LinkOption.NOFOLLOW_LINKS);
            return mode instanceof Integer && ((Integer) mode & 01000) != 0;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    /**
     * The user this process runs as: the owner of /proc/self (the effective user), else the
     * user.name property.
     */
    static String currentUser() {
        try {
            return Files.getOwner(Paths.get("/proc/self")).getName();
        } catch (IOException | RuntimeException e) {
            return System.getProperty("user.name", "");
        }
    }
}
