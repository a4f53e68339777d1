package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;

import com.ostrel.pkcs11.provider.OstrelPKCS11Provider;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.Provider;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Several configurations of the provider on one module, each naming the module file its own way
 * (its path, a symbolic link to it, a path through a linked folder): one module, bound once and
 * shared, whichever configuration comes first.
 */
class SharedModuleTest {
    @TempDir
    Path dir;

    @Test
    void configurationsNamingOneModuleFileByOtherPathsShareIt() throws Exception {
        TestToken.provider();  // the module is bound already, by its path
        Path real = Path.of(TestToken.library()).toRealPath();
        List<Path> names = List.of(
                Path.of(TestToken.library()),
                Files.createSymbolicLink(dir.resolve("module.so"), real),
                Files.createSymbolicLink(dir.resolve("lib"), real.getParent()).resolve(real.getFileName()));
        byte[] expected = MessageDigest.getInstance("SHA-256", "SUN").digest(new byte[5]);
        int n = 0;
        for (Path name : names) {
            String config = TestToken.configText("shared" + n++).replace("library = " + TestToken.library(),
                    "library = " + name);
            Provider p = new OstrelPKCS11Provider().configure(config);
            assertArrayEquals(expected, MessageDigest.getInstance("SHA-256", p).digest(new byte[5]), name.toString());
        }
    }
}
