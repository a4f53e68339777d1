package com.ostrel.pkcs11.tool;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.PKCS11URI;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** Prints what a bound module tells about itself, its slots, the chosen token and its mechanisms. */
final class Inspector {
    /** A failure that ends the inspection; the message is for the user. */
    static final class InspectionException extends Exception {
        private static final long serialVersionUID = 1L;

        InspectionException(String message) {
            super(message);
        }
    }

    /** One slot of the list, with what could be read of it. */
    static final class SlotView {
        final NativePKCS11Slot slot;
        PKCS11SlotInfo info;
        PKCS11TokenInfo token;
        String infoError;
        String tokenError;

        SlotView(NativePKCS11Slot slot) {
            this.slot = slot;
        }

        boolean tokenInitialized() {
            return token != null && (token.getFlags() & PKCS11Constants.TOKEN_CKF_TOKEN_INITIALIZED) != 0;
        }
    }

    private static final int WRAP = 64;

    private final PrintStream out;

    /** The chosen slot, its token and its mechanisms with their information (null where it failed). */
    SlotView chosen;
    final Map<Integer, PKCS11MechanismInfo> mechanisms = new LinkedHashMap<>();

    Inspector(PrintStream out) {
        this.out = out;
    }

    /** The error of a call, by name and code or by the bridge's message. */
    static String describe(PKCS11Exception e) {
        return e.hasErrorCode() ? PKCS11Exception.describe(e.getErrorCode()) : e.getMessage();
    }

    static String slotName(int slotID) {
        return Names.hex8(slotID) + " (" + Integer.toUnsignedString(slotID) + ")";
    }

    void printModule(NativePKCS11 pkcs11, String path) throws InspectionException {
        printModule(pkcs11, path, null);
    }

    /** The module's information; {@code presented} names the real module behind the adapter, or is null. */
    void printModule(NativePKCS11 pkcs11, String path, String presented) throws InspectionException {
        PKCS11Info info;
        try {
            info = pkcs11.getInfo();
        } catch (PKCS11Exception e) {
            throw new InspectionException("cannot read the module's information: " + describe(e));
        }
        out.println("Module " + path);
        List<String[]> pairs = new ArrayList<>();
        if (presented != null) pairs.add(new String[] {"Real module", presented + " (through the 2.01 adapter)"});
        pairs.add(new String[] {"Cryptoki version", Names.cryptokiVersion(info.getCryptokiVersion())});
        pairs.add(new String[] {"Manufacturer", text(info.getManufacturerID())});
        pairs.add(new String[] {"Library", text(info.getLibraryDescription())});
        pairs.add(new String[] {"Library version", Names.version(info.getLibraryVersion())});
        pairs.add(new String[] {"Flags", Names.hex8(info.getFlags()) + "  " + Names.infoFlags(info.getFlags())});
        pairs.add(new String[] {"URI", PKCS11URI.forModule(info).format()});
        TextTable.printPairs(out, pairs.toArray(new String[0][]));
        out.println();
    }

    /** Lists the slots with a token and picks one: by ID, by token label, or the first initialised token. */
    void printSlots(NativePKCS11 pkcs11, Integer slotID, String tokenLabel) throws InspectionException {
        printSlots(pkcs11, slotID, tokenLabel, "as asked");
    }

    /** As above; {@code why} says why the slot given by ID was chosen. */
    void printSlots(NativePKCS11 pkcs11, Integer slotID, String tokenLabel, String why) throws InspectionException {
        PKCS11Slot[] list;
        try {
            list = pkcs11.getSlotList(true);
        } catch (PKCS11Exception e) {
            throw new InspectionException("cannot list the slots: " + describe(e));
        }
        List<SlotView> views = new ArrayList<>();
        for (PKCS11Slot element : list) {
            if (!(element instanceof NativePKCS11Slot)) continue;
            SlotView view = new SlotView((NativePKCS11Slot) element);
            try {
                view.info = view.slot.getInfo();
            } catch (PKCS11Exception e) {
                view.infoError = describe(e);
            }
            try {
                view.token = view.slot.getTokenInfo();
            } catch (PKCS11Exception e) {
                view.tokenError = describe(e);
            }
            views.add(view);
        }

        out.println("Slots with a token (" + views.size() + ")");
        TextTable table = new TextTable("Slot ID", "Description", "Flags", "Token");
        for (SlotView view : views) {
            String description = view.info != null ? text(view.info.getSlotDescription()) : "error " + view.infoError;
            String flags = view.info != null
                    ? Names.hex8(view.info.getFlags()) + " " + Names.slotFlags(view.info.getFlags()) : "";
            String token;
            if (view.token == null) token = "error " + view.tokenError;
            else if (!view.tokenInitialized()) token = "(not initialised)";
            else token = text(view.token.getLabel());
            table.add(slotName(view.slot.getSlotID()), description, flags, token);
        }
        if (views.isEmpty()) out.println("  (none)");
        else table.print(out);
        out.println();

        if (slotID != null) {
            for (SlotView view : views) if (view.slot.getSlotID() == slotID) chosen = view;
            if (chosen == null) {
                throw new InspectionException("no slot " + slotName(slotID) + " with a token; the slots are listed above");
            }
        } else if (tokenLabel != null) {
            for (SlotView view : views) {
                if (chosen == null && view.token != null && tokenLabel.equals(view.token.getLabel())) chosen = view;
            }
            if (chosen == null) throw new InspectionException("no token labelled \"" + Printable.of(tokenLabel) + "\"");
            why = "token \"" + Printable.of(tokenLabel) + "\"";
        } else {
            for (SlotView view : views) if (chosen == null && view.tokenInitialized()) chosen = view;
            if (chosen == null && views.isEmpty()) {
                throw new InspectionException("the module has no slot with a token in it"
                        + " (insert a token, or check that the module sees the reader)");
            }
            if (chosen == null) {
                throw new InspectionException("none of the " + views.size() + " slots with a token holds an initialised"
                        + " token; initialise one, or choose a slot with --slot");
            }
            why = "the first slot with an initialised token";
        }
        if (chosen.token == null) {
            throw new InspectionException("cannot read the token in slot " + slotName(chosen.slot.getSlotID())
                    + ": " + chosen.tokenError);
        }
        out.println("Slot " + slotName(chosen.slot.getSlotID()) + " (" + why + ")");
        if (chosen.info != null) {
            PKCS11SlotInfo info = chosen.info;
            TextTable.printPairs(out, new String[][] {
                {"Description", text(info.getSlotDescription())},
                {"Manufacturer", text(info.getManufacturerID())},
                {"Flags", Names.hex8(info.getFlags()) + "  " + Names.slotFlags(info.getFlags())},
                {"Hardware version", Names.version(info.getHardwareVersion())},
                {"Firmware version", Names.version(info.getFirmwareVersion())},
            });
        } else {
            out.println("  slot information: error " + chosen.infoError);
        }
        out.println();
    }

    void printToken() {
        PKCS11TokenInfo token = chosen.token;
        out.println("Token");
        TextTable.printPairs(out, new String[][] {
            {"Label", text(token.getLabel())},
            {"Manufacturer", text(token.getManufacturerID())},
            {"Model", text(token.getModel())},
            {"Serial number", text(token.getSerialNumber())},
            {"Flags", Names.hex8(token.getFlags()) + "  "
                    + TextTable.wrap(Names.tokenFlags(token.getFlags()), WRAP).replace("\n", "\n            ")},
            {"Sessions (open / max)", Names.count(token.getSessionCount()) + " / "
                    + Names.maxCount(token.getMaxSessionCount())},
            {"R/W sessions (open / max)", Names.count(token.getRwSessionCount()) + " / "
                    + Names.maxCount(token.getMaxRwSessionCount())},
            {"PIN length (min .. max)", Names.count(token.getMinPinLen()) + " .. " + Names.count(token.getMaxPinLen())},
            {"Public memory (free / total)", memory(token.getFreePublicMemory(), token.getTotalPublicMemory())},
            {"Private memory (free / total)", memory(token.getFreePrivateMemory(), token.getTotalPrivateMemory())},
            {"Hardware version", Names.version(token.getHardwareVersion())},
            {"Firmware version", Names.version(token.getFirmwareVersion())},
            {"UTC time", token.getUtcTime() != null ? Printable.of(Names.utcTime(token.getUtcTime())) : "n/a (no clock on the token)"},
            {"URI", PKCS11URI.forToken(token).format()},
        });
        out.println();
    }

    /** A text field of the module, its control characters escaped; "(empty)" when empty. */
    static String text(String value) {
        return Names.text(Printable.of(value));
    }

    /** Free and total memory: in bytes where the token says, "n/a" without a unit where it does not. */
    private static String memory(int free, int total) {
        String text = Names.count(free) + " / " + Names.count(total);
        return free == -1 && total == -1 ? text : text + " bytes";
    }

    /** The most objects listed; a token may hold many more. */
    private static final int OBJECT_LIMIT = 1000;

    /**
     * The objects of the chosen token that a read-only session sees without login, each with
     * its class, label, ID and URI; with a URI, only those its object attributes match.
     */
    void printObjects(PKCS11URI filter) throws InspectionException {
        List<String[]> rows = new ArrayList<>();
        boolean more = false;
        try {
            NativePKCS11Session session = chosen.slot.openSession(PKCS11Constants.CKF_SERIAL_SESSION, null, null);
            try {
                session.findObjectsInit(null, null);
                try {
                    NativePKCS11Object object;
                    while ((object = session.findObject()) != null) {
                        if (rows.size() == OBJECT_LIMIT) {
                            more = true;
                            break;
                        }
                        String[] row = describeObject(object, filter);
                        if (row != null) rows.add(row);
                    }
                } finally {
                    session.findObjectsFinal();
                }
            } finally {
                session.close();
            }
        } catch (PKCS11Exception e) {
            throw new InspectionException("cannot list the objects: " + describe(e));
        }
        out.println("Objects visible without login (" + rows.size() + (more ? ", the first " + OBJECT_LIMIT : "") + ")");
        if (rows.isEmpty()) {
            out.println("  (none)");
        } else {
            TextTable table = new TextTable("Class", "Label", "ID", "URI");
            for (String[] row : rows) table.add(row);
            table.print(out);
        }
        out.println();
    }

    /** The object's row, or null when the filter's object attributes leave it out. */
    private String[] describeObject(NativePKCS11Object object, PKCS11URI filter) {
        Integer objectClass = null;
        String label = null;
        byte[] id = null;
        try {
            objectClass = object.getIntAttributeValue(PKCS11Constants.CKA_CLASS);
        } catch (PKCS11Exception e) {
            // shown as unknown
        }
        try {
            label = new String(object.getByteArrayAttributeValue(PKCS11Constants.CKA_LABEL),
                    java.nio.charset.StandardCharsets.UTF_8);
        } catch (PKCS11Exception e) {
            // no label
        }
        try {
            id = object.getByteArrayAttributeValue(PKCS11Constants.CKA_ID);
        } catch (PKCS11Exception e) {
            // no ID
        }
        if (filter != null && !filter.matchesObject(objectClass == null ? -1 : objectClass, label, id)) return null;
        String uri = PKCS11URI.forObject(chosen.token, objectClass == null ? -1 : objectClass, label, id).format();
        return new String[] {objectClass == null ? "?" : Names.objectClass(objectClass),
                label == null ? "" : text(label), id == null ? "" : java.util.HexFormat.of().formatHex(id), uri};
    }

    /** The chosen slot's mechanisms, sorted by type, each with its information. */
    void printMechanisms() throws InspectionException {
        int[] types;
        try {
            types = chosen.slot.getMechanismList();
        } catch (PKCS11Exception e) {
            throw new InspectionException("cannot list the mechanisms: " + describe(e));
        }
        // Sorted as unsigned values, so that vendor mechanisms come last.
        int[] sorted = Arrays.stream(types).boxed().sorted(Integer::compareUnsigned).mapToInt(Integer::intValue).toArray();

        out.println("Mechanisms (" + sorted.length + ")");
        TextTable table = new TextTable("Mechanism", "Type", "Bridge", ">Min key size", ">Max key size", "Flags");
        for (int type : sorted) {
            String min = "";
            String max = "";
            String flags;
            try {
                PKCS11MechanismInfo info = chosen.slot.getMechanismInfo(type);
                mechanisms.put(type, info);
                min = KeySizes.format(type, info.getMinKeySize());
                max = KeySizes.format(type, info.getMaxKeySize());
                flags = Names.hex8(info.getFlags()) + " " + Names.mechanismFlags(info.getFlags());
            } catch (PKCS11Exception e) {
                mechanisms.put(type, null);
                flags = "error " + describe(e);
            }
            table.add(Names.mechanism(type), Names.hex8(type), Driven.byBridge(type) ? "yes" : "no", min, max, flags);
        }
        if (sorted.length == 0) {
            out.println("  (none)");
        } else {
            table.print(out);
            long driven = Arrays.stream(sorted).filter(Driven::byBridge).count();
            out.println("  Bridge: " + driven + " of " + sorted.length
                    + " can be started through the bridge (\"no\": the bridge does not encode the mechanism or its parameter)");
        }
        out.println();
    }
}
