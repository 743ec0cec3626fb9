// sorvin.h through P/Invoke, for .NET and Mono, and a short program on it:
//
//   SorvinExample ADDRESS [PORT]
//
// measures once, zeroes once and prints both outcomes; the exit status is 0
// when both answered, 1 when not, 2 on wrong usage. The library is looked up
// as "sorvin": sorvin.dll beside the program on Windows, libsorvin.so through
// the system's search elsewhere.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Sorvin
{
    public enum Status { Reply = 0, NoReply = 1, Error = 2, LinkFailed = 3 }

    [StructLayout(LayoutKind.Sequential)]
    public struct Outcome
    {
        public int Status;
        public int Code;
        public UIntPtr ReplyLength;
        public int Zeroed;
        public double SentMs;
        public double TookMs;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)]
        public byte[] MessageBytes;

        public string Message
        {
            get
            {
                int n = Array.IndexOf(MessageBytes, (byte)0);
                return Encoding.UTF8.GetString(MessageBytes, 0, n < 0 ? MessageBytes.Length : n);
            }
        }
    }

    public static class Native
    {
        const string Library = "sorvin";
        public const int ReplySize = 49153;

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr sorvin_version();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr sorvin_code_name(int code);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int sorvin_open(byte[] address, ushort port, int connectLimitMs,
                                             out IntPtr device, ref Outcome outcome);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int sorvin_measure(IntPtr device, ref Outcome outcome, byte[] reply,
                                                UIntPtr replySize);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int sorvin_zero(IntPtr device, ref Outcome outcome, byte[] reply,
                                             UIntPtr replySize);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void sorvin_close(IntPtr device);

        public static string Text(IntPtr utf8) { return Marshal.PtrToStringAnsi(utf8); }
        public static byte[] Utf8(string text) { return Encoding.UTF8.GetBytes(text + "\0"); }
    }

    public static class Example
    {
        static string Describe(int status, Outcome o, byte[] reply)
        {
            if (status == (int)Status.Reply)
                return "reply " + Encoding.UTF8.GetString(reply, 0, (int)o.ReplyLength.ToUInt32()) +
                       " in " + o.TookMs.ToString("0.000") + " ms";
            if (status == (int)Status.NoReply) return "no reply in time";
            return "failed: " + Native.Text(Native.sorvin_code_name(o.Code)) + ": " + o.Message.Trim();
        }

        public static int Main(string[] args)
        {
            if (args.Length < 1 || args.Length > 2)
            {
                Console.Error.WriteLine("usage: SorvinExample ADDRESS [PORT]");
                return 2;
            }
            ushort port = args.Length == 2 ? ushort.Parse(args[1]) : (ushort)55000;
            Outcome outcome = new Outcome();
            IntPtr device;
            int code = Native.sorvin_open(Native.Utf8(args[0]), port, 2000, out device, ref outcome);
            if (code != 0)
            {
                Console.WriteLine("open " + Describe((int)Status.LinkFailed, outcome, null));
                return 1;
            }
            try
            {
                byte[] reply = new byte[Native.ReplySize];
                UIntPtr size = new UIntPtr((uint)reply.Length);
                int measured = Native.sorvin_measure(device, ref outcome, reply, size);
                Console.WriteLine("measure " + Describe(measured, outcome, reply));
                int zeroed = Native.sorvin_zero(device, ref outcome, reply, size);
                Console.WriteLine("zero " + Describe(zeroed, outcome, reply) +
                                  (outcome.Zeroed != 0 ? ", zeroed" : ", not zeroed"));
                Console.WriteLine("library " + Native.Text(Native.sorvin_version()));
                return measured == (int)Status.Reply && outcome.Zeroed != 0 ? 0 : 1;
            }
            finally
            {
                Native.sorvin_close(device);
            }
        }
    }
}
