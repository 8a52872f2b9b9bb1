"""The PreyMark, SpotMark and PlanePos modules as tracker scripts use them.

Run by ctest with the staged modules (VLD_STAGE/lib64) and the test support library
(VLD_HUNTS_TEST_SUPPORT) loaded ahead of the interpreter's own libraries.
"""
import ctypes
import gc
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["VLD_STAGE"], "lib64"))

import sip  # noqa: E402
import PlanePos  # noqa: E402
import PreyMark  # noqa: E402
import SpotMark  # noqa: E402

support = ctypes.CDLL(os.environ["VLD_HUNTS_TEST_SUPPORT"])
support.vldHuntsSetFound.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4 + [ctypes.c_float] * 2
destroyed = ctypes.c_int.in_dll(support, "vldHuntsTargetsDestroyed")


def set_found(target, x, y, size, region, heading, confidence):
    support.vldHuntsSetFound(sip.unwrapinstance(target), x, y, size, region, heading, confidence)


class ConstructorTests(unittest.TestCase):
    def test_target_keeps_its_settings(self):
        t = PreyMark.PreyMark(12, PreyMark.DOT_GREEN, "led 1", True)
        self.assertEqual(t.getSize(), 12)
        self.assertEqual(t.getColor(), PreyMark.DOT_GREEN)
        self.assertEqual(t.getName(), "led 1")
        self.assertIs(t.getReturn(), True)
        self.assertIs(t.found(), False)

    def test_target_copy_is_independent(self):
        t = PreyMark.PreyMark(4, PreyMark.DOT_BLUE, "source", False)
        set_found(t, 1, 2, 3, 4, 5.0, 0.5)
        copy = PreyMark.PreyMark(t)
        del t
        gc.collect()
        self.assertEqual((copy.getSize(), copy.getColor(), copy.getName(), copy.getReturn()),
                         (4, PreyMark.DOT_BLUE, "source", False))
        self.assertIs(copy.found(), True)

    def test_records_start_at_zero_and_copy(self):
        s = SpotMark.SpotMark()
        self.assertEqual((s.x, s.y, s.size, s.region, s.heading, s.confidence), (0, 0, 0, 0, 0.0, 0.0))
        s.x, s.y, s.size, s.region, s.heading, s.confidence = 1, -2, 3, 4, 1.5, 0.25
        c = SpotMark.SpotMark(s)
        s.x = 99
        self.assertEqual((c.x, c.y, c.size, c.region, c.heading, c.confidence), (1, -2, 3, 4, 1.5, 0.25))

        p = PlanePos.PlanePos()
        self.assertEqual((p.x, p.y), (0, 0))
        p.x, p.y = 640, -480
        q = PlanePos.PlanePos(p)
        p.y = 0
        self.assertEqual((q.x, q.y), (640, -480))

    def test_wrong_calls_raise_type_errors(self):
        t = PreyMark.PreyMark(1, PreyMark.DOT_GRAY, "t", False)
        with self.assertRaises(TypeError) as raised:
            t.getColor(1)
        self.assertIn("PreyMark", str(raised.exception))
        self.assertIn("getColor", str(raised.exception))
        cases = [(), (1, 2, "n"), ("1", 2, "n", True), (SpotMark.SpotMark(),)]
        for args in cases:
            with self.subTest(args=args), self.assertRaises(TypeError):
                PreyMark.PreyMark(*args)
        with self.assertRaises(TypeError):
            t.found(PlanePos.PlanePos())

    def test_wrong_member_type_leaves_the_member(self):
        s = SpotMark.SpotMark()
        s.x = 7
        s.heading = 2.5
        for name, value in [("x", "a"), ("region", 1.5), ("heading", "a"), ("confidence", None)]:
            with self.subTest(member=name), self.assertRaises(TypeError):
                setattr(s, name, value)
        self.assertEqual((s.x, s.region, s.heading, s.confidence), (7, 0, 2.5, 0.0))
        p = PlanePos.PlanePos()
        with self.assertRaises(TypeError):
            p.y = "a"
        self.assertEqual(p.y, 0)

    def test_values_an_int_cannot_hold_raise_overflow_errors(self):
        too_big = [2**31, 2**40, 2**63, -2**31 - 1, -2**64]
        for value in too_big:
            with self.subTest(value=value):
                with self.assertRaises(OverflowError):
                    PreyMark.PreyMark(value, PreyMark.DOT_GRAY, "t", False)
                with self.assertRaises(OverflowError):
                    PreyMark.PreyMark(1, value, "t", False)
                s = SpotMark.SpotMark()
                for name in ("x", "y", "size", "region"):
                    with self.assertRaises(OverflowError):
                        setattr(s, name, value)
                    self.assertEqual(getattr(s, name), 0)
                p = PlanePos.PlanePos()
                for name in ("x", "y"):
                    with self.assertRaises(OverflowError):
                        setattr(p, name, value)
                    self.assertEqual(getattr(p, name), 0)
        # The ends of the range still pass.
        p = PlanePos.PlanePos()
        p.x, p.y = 2**31 - 1, -2**31
        self.assertEqual((p.x, p.y), (2**31 - 1, -2**31))
        self.assertEqual(PreyMark.PreyMark(2**31 - 1, PreyMark.DOT_GRAY, "t", False).getSize(), 2**31 - 1)


    def test_members_cannot_be_deleted(self):
        records = [(SpotMark.SpotMark(), ("x", "y", "size", "region", "heading", "confidence")),
                   (PlanePos.PlanePos(), ("x", "y"))]
        for record, names in records:
            for name in names:
                with self.subTest(record=type(record).__name__, member=name):
                    setattr(record, name, 3)
                    with self.assertRaises((AttributeError, TypeError)):
                        delattr(record, name)
                    self.assertEqual(getattr(record, name), 3)

    def test_values_a_float_cannot_hold_raise_overflow_errors(self):
        s = SpotMark.SpotMark()
        s.heading, s.confidence = 1.5, 0.5
        for value in (1e39, -1e39, 1e308, 3.5e38):
            for name in ("heading", "confidence"):
                with self.subTest(member=name, value=value), self.assertRaises(OverflowError):
                    setattr(s, name, value)
        self.assertEqual((s.heading, s.confidence), (1.5, 0.5))
        # The largest float, infinities and small values still pass.
        s.heading = 3.4028234663852886e38
        self.assertEqual(s.heading, 3.4028234663852886e38)
        s.heading = float("inf")
        self.assertEqual(s.heading, float("inf"))
        s.confidence = 1e-50
        self.assertEqual(s.confidence, 0.0)

    def test_float_members_take_what_a_float_can_be_packed_from(self):
        # A value is taken exactly when it rounds to a finite float, as struct packs it: the
        # largest float as commonly printed rounds down to it; halfway to 2**128 rounds away.
        halfway = 2.0**128 - 2.0**103
        values = (3.4028235e38, -3.4028235e38, math.nextafter(halfway, 0), -math.nextafter(halfway, 0),
                  halfway, -halfway, 3.4028236e38, 1.0, -2.5e-45)
        for value in values:
            for name in ("heading", "confidence"):
                with self.subTest(member=name, value=value):
                    s = SpotMark.SpotMark()
                    setattr(s, name, 0.5)
                    try:
                        (expected,) = struct.unpack("<f", struct.pack("<f", value))
                    except OverflowError:
                        with self.assertRaises(OverflowError):
                            setattr(s, name, value)
                        self.assertEqual(getattr(s, name), 0.5)
                    else:
                        setattr(s, name, value)
                        self.assertEqual(getattr(s, name), expected)


class FoundTests(unittest.TestCase):
    def test_not_found_leaves_the_record(self):
        t = PreyMark.PreyMark(3, PreyMark.DOT_RED, "t", True)
        s = SpotMark.SpotMark()
        s.x = 5
        self.assertIs(t.found(s), False)
        self.assertEqual(s.x, 5)

    def test_found_copies_all_six_members(self):
        t = PreyMark.PreyMark(3, PreyMark.DOT_RED, "t", True)
        set_found(t, 10, 20, 4, 3, 90.5, 0.25)
        self.assertIs(t.found(), True)
        s = SpotMark.SpotMark()
        self.assertIs(t.found(s), True)
        self.assertEqual((s.x, s.y, s.size, s.region, s.heading, s.confidence), (10, 20, 4, 3, 90.5, 0.25))
        self.assertIs(t.found(None), True)


class NameTests(unittest.TestCase):
    def test_null_name_gives_none(self):
        t = PreyMark.PreyMark(1, PreyMark.DOT_GRAY, None, False)
        self.assertIsNone(t.getName())
        self.assertIsNone(PreyMark.PreyMark(t).getName())

    def test_eight_bit_names_round_trip(self):
        # Every byte a map file may hold comes back as the same character.
        name = "".join(chr(c) for c in range(1, 256))
        self.assertEqual(PreyMark.PreyMark(1, PreyMark.DOT_GRAY, name, False).getName(), name)
        self.assertEqual(PreyMark.PreyMark(1, PreyMark.DOT_GRAY, "Lampe \xe9\xfc", False).getName(),
                         "Lampe \xe9\xfc")
        self.assertEqual(PreyMark.PreyMark(1, PreyMark.DOT_GRAY, "", False).getName(), "")

    def test_a_name_with_a_nul_inside_is_refused(self):
        for name in ("led\x001", "\x00", "end\x00", b"led\x001", bytearray(b"led\x001"), bytearray(b"end\x00"),
                     memoryview(b"led\x001"), memoryview(b"\x00end")):
            with self.subTest(name=name), self.assertRaises(ValueError):
                PreyMark.PreyMark(1, PreyMark.DOT_GRAY, name, False)

    def test_byte_names_are_taken_at_their_length(self):
        # A memoryview's slice ends where the slice ends, not at the next NUL of what it views.
        cases = ((b"Lampe \xe9", "Lampe \xe9"), (bytearray(b"led1"), "led1"), (memoryview(b"led1"), "led1"),
                 (memoryview(b"led12345")[:4], "led1"), (memoryview(bytearray(b"xled1"))[1:], "led1"), (b"", ""))
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(PreyMark.PreyMark(1, PreyMark.DOT_GRAY, name, False).getName(), expected)

    def test_text_beyond_latin1_is_refused(self):
        with self.assertRaises(UnicodeEncodeError):
            PreyMark.PreyMark(1, PreyMark.DOT_GRAY, "\u20ac", False)


class ModuleTests(unittest.TestCase):
    def test_colour_constants(self):
        self.assertEqual((PreyMark.DOT_GRAY, PreyMark.DOT_RED, PreyMark.DOT_GREEN, PreyMark.DOT_BLUE),
                         (0, 1, 2, 3))

    def test_revision_string(self):
        for module in (PreyMark, SpotMark, PlanePos):
            with self.subTest(module=module.__name__):
                self.assertEqual(module.revisionString(), "23714")


class LifetimeTests(unittest.TestCase):
    def test_target_goes_with_its_python_object(self):
        before = destroyed.value
        t = PreyMark.PreyMark(1, PreyMark.DOT_GRAY, "t", False)
        c = PreyMark.PreyMark(t)
        self.assertTrue(sip.ispyowned(t))
        del t
        self.assertEqual(destroyed.value, before + 1)
        del c
        self.assertEqual(destroyed.value, before + 2)


if __name__ == "__main__":
    unittest.main()
