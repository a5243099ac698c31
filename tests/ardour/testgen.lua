ardour {
	["type"]    = "dsp",
	name        = "Kelvo Test Tones",
	category    = "Utility",
	license     = "MIT",
	author      = "arvexo tests",
	description = "Replaces its input with two fixed tone pairs: 440 Hz + 880 Hz on the left, 1000 Hz + 2000 Hz on the right."
}

-- Each channel carries a tone and its octave, both sines started at the same sample.
-- The phase relation between the two (2*phase(f) - phase(2f)) is fixed by the signal
-- and unchanged by any delay, so a measurement can read the sign of a channel's gain
-- without knowing where the export started.

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local rate = 48000
local pos = 0

function dsp_init (sample_rate)
	rate = sample_rate
	pos = 0
end

function dsp_run (ins, outs, n_samples)
	local l = outs[1]:array ()
	local r = outs[2]:array ()
	local w = 2 * math.pi / rate
	for i = 1, n_samples do
		local n = pos + i - 1
		l[i] = 0.4 * math.sin (w * 440 * n) + 0.2 * math.sin (w * 880 * n)
		r[i] = 0.3 * math.sin (w * 1000 * n) + 0.15 * math.sin (w * 2000 * n)
	end
	-- Wrap at one second: every tone has a whole number of cycles per second,
	-- so the signal continues seamlessly and the phase argument stays small.
	pos = (pos + n_samples) % rate
end
