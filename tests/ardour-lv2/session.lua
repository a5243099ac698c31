-- Drives one step of the Ardour LV2 session test inside ardour7-lua (dummy backend).
--
--   ardour7-lua -- session.lua scan
--       Ardour's LV2 discovery must list "Kelvo Swivet" by "Quillfen" as an LV2 plug-in.
--   ardour7-lua -- session.lua create DIR NAME RATE SECONDS ANGLE
--       new session with one stereo track "Rot": test tones, then the LV2 Kelvo Swivet at
--       ANGLE; a range marker "kelvo-range" over the first SECONDS; saved.
--   ardour7-lua -- session.lua set DIR NAME ANGLE
--       re-open, set the Angle, save.
--   ardour7-lua -- session.lua check DIR NAME ANGLE
--       re-open (nothing saved) and report the Angle the host reads.
--
-- The last line is "KELVO-STEP-OK <mode>" on success; a failed check prints
-- "KELVO-CHECK-FAIL <why>" and exits 3; a script error exits 2.

io.stdout:setvbuf ("no")

local TRACK = "Rot"
local PLUGIN = "Kelvo Swivet"
local TONES = "Kelvo Test Tones"

local function fail (why)
	print ("KELVO-CHECK-FAIL " .. why)
	io.stdout:flush ()
	os.exit (3)
end

local function start_engine (rate)
	AudioEngine:set_backend ("None (Dummy)", "", "")
	AudioEngine:set_device_name ("Silence")
	AudioEngine:set_sample_rate (rate)
	AudioEngine:set_buffer_size (256)
	if AudioEngine:start (false) ~= 0 then
		error ("the dummy audio engine did not start")
	end
end

local function find_rotator (route)
	local i = 0
	local tones_at = nil
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then break end
		local name = proc:display_name ()
		if name == TONES then tones_at = i end
		if name == PLUGIN then
			if tones_at == nil then fail ("the test tones are not before the plug-in") end
			return proc
		end
		i = i + 1
	end
	fail ("no " .. PLUGIN .. " on track " .. TRACK)
end

local function check_angle (proc, want, when)
	local got = ARDOUR.LuaAPI.get_processor_param (proc, 0)
	print (string.format ("angle %s: %.6f (want %s)", when, got, want))
	if math.abs (got - want) > 1e-3 then
		fail (string.format ("Angle %s is %.6f, want %s", when, got, want))
	end
end

local function scan (rate)
	start_engine (rate)
	local found = false
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == PLUGIN and p.type == ARDOUR.PluginType.LV2 then
			print (string.format ("lv2 plugin: %s by %s, %s", p.name, p.creator, p.unique_id))
			if p.creator ~= "Quillfen" then fail ("creator is " .. p.creator .. ", want Quillfen") end
			found = true
		end
	end
	if not found then fail ("Ardour's LV2 discovery does not list " .. PLUGIN) end
end

local function create (dir, name, rate, seconds, angle)
	start_engine (rate)
	if create_session (dir, name, rate) == nil then error ("create_session failed") end
	local tracks = Session:new_audio_track (2, 2, nil, 1, TRACK,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:size () ~= 1 then error ("no track") end
	local route = tracks:front ()
	local rot = ARDOUR.LuaAPI.new_plugin_with_time_domain (Session, PLUGIN, ARDOUR.PluginType.LV2,
		Temporal.TimeDomain.AudioTime, "")
	if rot:isnil () then fail ("Ardour could not create the LV2 " .. PLUGIN) end
	if route:add_processor_by_index (rot, 0, nil, true) ~= 0 then fail ("could not add " .. PLUGIN) end
	local tones = ARDOUR.LuaAPI.new_luaproc (Session, TONES)
	if tones:isnil () then error ("could not create the test tones (script not installed?)") end
	if route:add_processor_by_index (tones, 0, nil, true) ~= 0 then error ("could not add the test tones") end
	rot = find_rotator (route)
	check_angle (rot, 0, "before setting")
	ARDOUR.LuaAPI.set_processor_param (rot, 0, angle)
	check_angle (rot, angle, "after setting")
	local range = Session:locations ():add_range (Temporal.timepos_t (0), Temporal.timepos_t (math.floor (seconds * rate)))
	range:set_name ("kelvo-range")
	Session:save_state ("", false, false, false, false, false)
end

local function set (dir, name, angle)
	if load_session (dir, name) == nil then error ("load_session failed") end
	local rot = find_rotator (Session:route_by_name (TRACK))
	ARDOUR.LuaAPI.set_processor_param (rot, 0, angle)
	check_angle (rot, angle, "after setting")
	Session:save_state ("", false, false, false, false, false)
end

local function check (dir, name, angle)
	if load_session (dir, name) == nil then error ("load_session failed") end
	check_angle (find_rotator (Session:route_by_name (TRACK)), angle, "after re-opening")
end

local mode = arg[1]
local ok, err = pcall (function ()
	if mode == "scan" then
		scan (48000)
	elseif mode == "create" then
		create (arg[2], arg[3], tonumber (arg[4]), tonumber (arg[5]), tonumber (arg[6]))
	elseif mode == "set" then
		set (arg[2], arg[3], tonumber (arg[4]))
	elseif mode == "check" then
		check (arg[2], arg[3], tonumber (arg[4]))
	else
		error ("unknown mode " .. tostring (mode))
	end
end)
if not ok then
	print ("KELVO-SCRIPT-ERROR " .. tostring (err))
	io.stdout:flush ()
	os.exit (2)
end
collectgarbage ()
if Session ~= nil then close_session () end
print ("KELVO-STEP-OK " .. mode)
io.stdout:flush ()
os.exit (0)
