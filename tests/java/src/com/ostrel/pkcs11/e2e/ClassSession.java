package com.ostrel.pkcs11.e2e;

import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.extension.AfterAllCallback;
import org.junit.jupiter.api.extension.BeforeAllCallback;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * A static {@code NativePKCS11Session} field that holds one R/W session on the
 * shared token for all tests of its class: opened before the class's own
 * {@code @BeforeAll} methods run, with the user logged in unless
 * {@code login = false}, and closed after its {@code @AfterAll} methods.
 */
@Target(ElementType.FIELD)
@Retention(RetentionPolicy.RUNTIME)
@ExtendWith(ClassSession.Lifecycle.class)
@interface ClassSession {
    /** Whether the user is logged in on the session. */
    boolean login() default true;

    /** Opens and closes the sessions of a class's annotated fields. */
    final class Lifecycle implements BeforeAllCallback, AfterAllCallback {
        @Override
        public void beforeAll(ExtensionContext context) throws Exception {
            for (Field field : sessionFields(context)) {
                boolean login = field.getAnnotation(ClassSession.class).login();
                field.set(null, login ? SoftToken.userSession()
                        : SoftToken.slot().openSession(SoftToken.RW_SESSION, null, null));
            }
        }

        @Override
        public void afterAll(ExtensionContext context) throws Exception {
            for (Field field : sessionFields(context)) {
                NativePKCS11Session session = (NativePKCS11Session) field.get(null);
                if (session != null) session.close();
                field.set(null, null);
            }
        }

        private static List<Field> sessionFields(ExtensionContext context) {
            List<Field> found = new ArrayList<>();
            for (Field field : context.getRequiredTestClass().getDeclaredFields()) {
                if (!field.isAnnotationPresent(ClassSession.class)) continue;
                if (!Modifier.isStatic(field.getModifiers()) || field.getType() != NativePKCS11Session.class) {
                    throw new IllegalStateException("@ClassSession needs a static NativePKCS11Session field: " + field);
                }
                field.setAccessible(true);
                found.add(field);
            }
            return found;
        }
    }
}
